/*
 * Opens a folder handset from its arguments or the environment and runs its backup program's
 * exchanges behind one mutex. Exchange checks the link, lets the program handle the request, then
 * waits out the planned delay. ExchangeHandedOver and ExchangeAnswered count requests in flight,
 * and AwaitAnswers blocks until that count is zero.
 */
#include "handset/handset.h"

#include <cstdlib>
#include <thread>

namespace dab::handset {

// program_ is handed the addresses of folder_ and faults_, so both must be built first; their
// order in the class decides that, not this list.
Handset::Handset(HandsetFolder folder, FaultPlan faults)
    : folder_(std::move(folder)),
      faults_(std::move(faults)),
      program_(&folder_, &faults_, folder_.manifest().compression) {}

std::shared_ptr<Handset> Handset::Open(const std::filesystem::path& folder, FaultPlan faults, std::string* error,
                                       OpenProblem* problem) {
  auto opened = HandsetFolder::Open(folder, error, problem);
  if (!opened) return nullptr;
  return std::make_shared<Handset>(std::move(*opened), std::move(faults));
}

std::shared_ptr<Handset> Handset::OpenFromEnvironment(const std::filesystem::path& folder,
                                                      std::optional<FaultPlan> faults, std::string* error,
                                                      OpenProblem* problem) {
  // Covers the failures found here, a missing folder name or a broken fault plan; Open sets its
  // own kind afterwards.
  if (problem) *problem = OpenProblem::kInvalid;
  std::filesystem::path chosen = folder;
  if (chosen.empty()) {
    const char* named = std::getenv(kHandsetVariable);
    if (!named || !*named) {
      if (error) *error = std::string("no handset folder given and ") + kHandsetVariable + " is not set";
      return nullptr;
    }
    chosen = named;
  }
  if (!faults) {
    const char* planned = std::getenv(kFaultsVariable);
    faults = planned ? ParseFaultPlan(planned, error) : FaultPlan{};
    if (!faults) return nullptr;
  }
  return Open(chosen, std::move(*faults), error, problem);
}

bool Handset::Connected() const {
  // With disconnectAfter at 3 the link is up while Requests() is 0 to 2 and down from 3 on.
  return !faults_.disconnectAfter || program_.Requests() < *faults_.disconnectAfter;
}

HRESULT Handset::Exchange(std::span<const std::uint8_t> request, Bytes* reply) {
  {
    std::lock_guard lock(mutex_);
    if (!Connected()) return HResultFromWin32(ERROR_NOT_CONNECTED);
    *reply = program_.Handle(request);
  }
  // Slept after the lock is released, so a slow reply does not hold up other users of the handset.
  if (faults_.replyDelay.count() > 0) std::this_thread::sleep_for(faults_.replyDelay);
  return S_OK;
}

void Handset::ExchangeHandedOver() {
  std::lock_guard lock(mutex_);
  ++unanswered_;
}

void Handset::ExchangeAnswered() {
  {
    std::lock_guard lock(mutex_);
    // The count is unsigned, so a surplus call would otherwise wrap it and leave AwaitAnswers
    // waiting.
    if (unanswered_ > 0) --unanswered_;
  }
  answered_.notify_all();
}

void Handset::AwaitAnswers(std::unique_lock<std::mutex>& lock) {
  // The wait gives up the lock while it sleeps, which lets ExchangeAnswered in, and holds it again
  // on return.
  answered_.wait(lock, [&] { return unanswered_ == 0; });
}

const DWORD* Handset::LinkState() {
  state_[kLinkConnected] = Connected() ? 1 : 0;
  state_[kLinkRequests] = program_.Requests();
  state_[kLinkBaudRate] = folder_.manifest().baudRate;
  state_[kLinkTimeout] = static_cast<DWORD>(timeout_);
  return state_.data();
}

}  // namespace dab::handset
