#pragma once
// One folder handset: its folder, its fault plan and its backup program, shared by the device
// link and the router socket made for it, so that both see one link state.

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
  // The folder named by DABACKUP_HANDSET (when `folder` is empty) and the fault plan in
  // DABACKUP_HANDSET_FAULTS (when `faults` is not given).
  static std::shared_ptr<Handset> OpenFromEnvironment(const std::filesystem::path& folder,
                                                      std::optional<FaultPlan> faults, std::string* error,
                                                      OpenProblem* problem = nullptr);

  // Guards everything below; the device link holds it for the length of one step, never while
  // it calls its event sink.
  std::mutex& Mutex() const { return mutex_; }
  HandsetFolder& Folder() { return folder_; }
  const FaultPlan& Faults() const { return faults_; }
  BackupProgram& Program() { return program_; }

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
  Handset(const Handset&) = delete;
  Handset& operator=(const Handset&) = delete;

 private:
  mutable std::mutex mutex_;
  HandsetFolder folder_;
  FaultPlan faults_;
  BackupProgram program_;
  LONG timeout_ = 0;
  std::array<DWORD, kLinkStateWords> state_{};
  std::condition_variable answered_;
  unsigned unanswered_ = 0;  // requests handed over whose exchange is not done
};

}  // namespace dab::handset
