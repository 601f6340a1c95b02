/*
 * Runs one handset, either a host folder or a device linked through ncpd, behind a common set of
 * calls. The opening functions choose the kind, and the constructors fill either folder_ and
 * program_ or sourceProgram_ with its saved drives and speed; later calls choose by which of these
 * is present. Exchange passes a request to that program under the mutex and notes when the link is
 * lost. A count of requests handed over but not answered lets link state be read only once they
 * are done.
 */
#include "handset/handset.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "handset/folder_source.h"
#include "handset/reply_frame.h"
#include "handset/ncp/epoc_errors.h"
#include "handset/ncp/ncp_address.h"
#include "handset/ncp/ncp_source.h"

namespace dab::handset {

Handset::Handset(HandsetFolder folder, FaultPlan faults) : folder_(std::move(folder)), faults_(std::move(faults)) {
  // The source and the program keep pointers to members of this object. Those members are declared
  // before them and so outlive them, and the class must stay non-copyable for the pointers to
  // hold.
  source_ = std::make_shared<FolderSource>(&*folder_);
  program_.emplace(&*folder_, &faults_, folder_->manifest().compression);
  where_ = folder_->Root().string();
}

Handset::Handset(std::shared_ptr<HandsetSource> source, std::string where, FaultPlan faults)
    : faults_(std::move(faults)), source_(std::move(source)), where_(std::move(where)) {
  sourceProgram_.emplace(source_.get());
  // Drives and speed are asked for once; later questions about them are answered from these
  // members without using the link.
  source_->Drives(&drives_);
  baudRate_ = source_->BaudRate();
}

std::shared_ptr<Handset> Handset::OpenNcp(const std::string& address, FaultPlan faults, std::string* error,
                                          OpenProblem* problem) {
  // Set first because a wrong address returns without touching it again; the later outcomes
  // overwrite it.
  if (problem) *problem = OpenProblem::kInvalid;
  auto parsed = ncp::ParseNcpAddress(address, error);
  if (!parsed) return nullptr;
  auto client = std::make_shared<ncp::RfsvClient>(*parsed);
  if (client->Connect(error) != ncp::kEpocNone) {
    if (problem) *problem = OpenProblem::kUnreachable;
    return nullptr;
  }
  if (problem) *problem = OpenProblem::kNone;
  auto source = std::make_shared<ncp::NcpSource>(client, ncp::HandsetClock(parsed->utcOffsetMinutes));
  return std::make_shared<Handset>(std::move(source), ncp::FormatNcpAddress(*parsed), std::move(faults));
}

std::vector<char16_t> Handset::DriveLetters() const {
  if (folder_) return folder_->Drives();
  std::vector<char16_t> letters;
  for (const SourceDrive& drive : drives_) letters.push_back(drive.letter);
  return letters;
}

bool Handset::HasDrive(char16_t letter) const {
  if (folder_) return folder_->HasDrive(letter);
  return std::ranges::any_of(drives_, [&](const SourceDrive& d) { return d.letter == letter; });
}

std::u16string Handset::VolumeName(char16_t letter) const {
  if (folder_) return folder_->VolumeName(letter);
  for (const SourceDrive& drive : drives_) {
    if (drive.letter == letter) return drive.volume;
  }
  return {};
}

DWORD Handset::BaudRate() const { return folder_ ? folder_->manifest().baudRate : baudRate_; }

// Each constructor fills exactly one of the two programs, so the other can be used without a
// check.
unsigned Handset::Requests() const { return program_ ? program_->Requests() : sourceProgram_->Requests(); }

std::shared_ptr<Handset> Handset::Open(const std::filesystem::path& folder, FaultPlan faults, std::string* error,
                                       OpenProblem* problem) {
  auto opened = HandsetFolder::Open(folder, error, problem);
  if (!opened) return nullptr;
  return std::make_shared<Handset>(std::move(*opened), std::move(faults));
}

std::shared_ptr<Handset> Handset::OpenFromEnvironment(const std::filesystem::path& folder,
                                                      std::optional<FaultPlan> faults, std::string* error,
                                                      OpenProblem* problem) {
  // Covers the returns below for a missing variable and an unreadable fault plan, which happen
  // before either opening function sets its own kind.
  if (problem) *problem = OpenProblem::kInvalid;
  std::filesystem::path chosen = folder;
  if (chosen.empty()) {
    const char* named = std::getenv(kHandsetVariable);
    // A variable that is set but empty counts as not set.
    if (!named || !*named) {
      if (error) *error = std::string("no handset folder given and ") + kHandsetVariable + " is not set";
      return nullptr;
    }
    chosen = named;
  }
  const bool linked = ncp::IsNcpAddress(chosen.string());
  if (!faults) {
    const char* planned = std::getenv(kFaultsVariable);
    // Without the variable the handset runs on a default plan. A plan that does not parse stops
    // the opening rather than being ignored.
    faults = planned ? ParseFaultPlan(planned, error) : FaultPlan{};
    if (!faults) return nullptr;
  }
  if (linked) return OpenNcp(chosen.string(), std::move(*faults), error, problem);
  return Open(chosen, std::move(*faults), error, problem);
}

bool Handset::Connected() const {
  // With disconnectAfter at 3, the link is up while the count is 0, 1 or 2, so three requests are
  // answered and the fourth is refused.
  return !linkLost_ && (!faults_.disconnectAfter || Requests() < *faults_.disconnectAfter);
}

HRESULT Handset::Exchange(std::span<const std::uint8_t> request, Bytes* reply) {
  {
    std::lock_guard lock(mutex_);
    if (!Connected()) return HResultFromWin32(ERROR_NOT_CONNECTED);
    if (program_) {
      *reply = program_->Handle(request);
    } else if (auto answered = sourceProgram_->Handle(request)) {
      *reply = std::move(*answered);
    } else {
      // The link to the handset dropped under this request: the answer is the handset's own
      // status for that, and the link is down from now on.
      linkLost_ = true;
      *reply = BuildReply(kErrDisconnected, {}, CompressionMode::kOff);
    }
  }
  // The delay comes after the lock is released, so a slow reply does not hold up others who need
  // the mutex.
  if (faults_.replyDelay.count() > 0) std::this_thread::sleep_for(faults_.replyDelay);
  return S_OK;
}

void Handset::ExchangeHandedOver() {
  std::lock_guard lock(mutex_);
  // Each call needs one matching ExchangeAnswered, or AwaitAnswers never returns.
  ++unanswered_;
}

void Handset::ExchangeAnswered() {
  {
    std::lock_guard lock(mutex_);
    // The count is unsigned: going below zero would wrap to a huge number and leave AwaitAnswers
    // waiting.
    if (unanswered_ > 0) --unanswered_;
  }
  answered_.notify_all();
}

void Handset::AwaitAnswers(std::unique_lock<std::mutex>& lock) {
  // The wait releases the mutex while it sleeps, which lets ExchangeAnswered take it and lower the
  // count. With nothing outstanding it returns at once.
  answered_.wait(lock, [&] { return unanswered_ == 0; });
}

const DWORD* Handset::LinkState() {
  state_[kLinkConnected] = Connected() ? 1 : 0;
  state_[kLinkRequests] = Requests();
  state_[kLinkBaudRate] = BaudRate();
  state_[kLinkTimeout] = static_cast<DWORD>(timeout_);
  return state_.data();
}

}  // namespace dab::handset
