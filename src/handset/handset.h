#pragma once
// One handset: a folder handset (its folder and backup program) or a handset linked through
// plptools' ncpd (an ncp:// address: its file service behind a handset source, with the backup
// program run over that source), its fault plan, shared by the device link and the router socket
// made for it, so that both see one link state.

#include <array>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "handset/backup_program.h"
#include "handset/fault_plan.h"
#include "handset/handset_folder.h"
#include "handset/handset_source.h"
#include "handset/source_program.h"
#include "platform/base/hresult.h"

namespace dab::handset {

inline constexpr char kHandsetVariable[] = "DABACKUP_HANDSET";

// The words GetLinkState hands out.
enum LinkStateWord : std::size_t {
  kLinkConnected = 0,   // 1 while connected, 0 once the link is down
  kLinkRequests = 1,    // requests the backup program has answered
  kLinkBaudRate = 2,
  kLinkTimeout = 3,     // the last SetTimeout value
  kLinkStateWords = 4,
};

class Handset {
 public:
  // Nothing, with the reason in *error (and its kind in *problem), when the folder is not a
  // handset folder.
  static std::shared_ptr<Handset> Open(const std::filesystem::path& folder, FaultPlan faults, std::string* error,
                                       OpenProblem* problem = nullptr);
  // The handset linked through ncpd at an ncp:// address; nothing, with the reason, when the
  // address is wrong (kInvalid) or ncpd or the handset does not answer (kUnreachable).
  static std::shared_ptr<Handset> OpenNcp(const std::string& address, FaultPlan faults, std::string* error,
                                          OpenProblem* problem = nullptr);
  // The folder (or ncp:// address) named by DABACKUP_HANDSET (when `folder` is empty) and the
  // fault plan in DABACKUP_HANDSET_FAULTS (when `faults` is not given).
  static std::shared_ptr<Handset> OpenFromEnvironment(const std::filesystem::path& folder,
                                                      std::optional<FaultPlan> faults, std::string* error,
                                                      OpenProblem* problem = nullptr);

  // Guards everything below; the device link holds it for the length of one step, never while
  // it calls its event sink.
  std::mutex& Mutex() const { return mutex_; }
  // A folder handset has its folder and its program; a linked handset has neither.
  bool IsFolderHandset() const { return folder_.has_value(); }
  HandsetFolder& Folder() { return *folder_; }
  BackupProgram& Program() { return *program_; }
  HandsetSource& Source() { return *source_; }
  const FaultPlan& Faults() const { return faults_; }
  // What the device link tells of the handset's drives and link, for both kinds.
  std::vector<char16_t> DriveLetters() const;
  bool HasDrive(char16_t letter) const;
  std::u16string VolumeName(char16_t letter) const;
  DWORD BaudRate() const;
  // Where the handset is, for people: its folder or its ncp:// address.
  std::string Where() const { return where_; }

  // One request to the backup program and its reply. Fails with ERROR_NOT_CONNECTED (as an
  // HRESULT) once the link is down.
  HRESULT Exchange(std::span<const std::uint8_t> request, Bytes* reply);
  bool Connected() const;
  // A request handed to the socket's thread, and its exchange done. The link's status and state
  // words wait, with Mutex() held in `lock`, until every request handed over is answered, so
  // that they tell what a handset that has received those requests would tell.
  void ExchangeHandedOver();
  void ExchangeAnswered();
  void AwaitAnswers(std::unique_lock<std::mutex>& lock);
  // The state words (LinkStateWord), valid until the next call.
  const DWORD* LinkState();
  void SetTimeout(LONG value) { timeout_ = value; }

  Handset(HandsetFolder folder, FaultPlan faults);
  Handset(std::shared_ptr<HandsetSource> source, std::string where, FaultPlan faults);
  Handset(const Handset&) = delete;
  Handset& operator=(const Handset&) = delete;

 private:
  mutable std::mutex mutex_;
  unsigned Requests() const;

  std::optional<HandsetFolder> folder_;
  FaultPlan faults_;
  std::shared_ptr<HandsetSource> source_;
  std::optional<BackupProgram> program_;
  std::optional<SourceProgram> sourceProgram_;
  std::vector<SourceDrive> drives_;  // a linked handset's, as they were when it was opened
  DWORD baudRate_ = 0;
  bool linkLost_ = false;  // a linked handset's source failed under an exchange
  std::string where_;
  LONG timeout_ = 0;
  std::array<DWORD, kLinkStateWords> state_{};
  std::condition_variable answered_;
  unsigned unanswered_ = 0;  // requests handed over whose exchange is not done
};

}  // namespace dab::handset
