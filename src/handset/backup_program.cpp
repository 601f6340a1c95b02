/*
 * Answers handset protocol requests from one folder along a fixed path: count, parse, answer, then
 * frame the reply with the compression and the damage that the fault plan asks for. Fetches share
 * one fetch session, which session and listing requests reset; a listing then records its sizes
 * there.
 */
#include "handset/backup_program.h"

#include <algorithm>
#include <utility>

#include "handset/listing.h"
#include "handset/reply_frame.h"

namespace dab::handset {

Bytes BackupProgram::Handle(std::span<const std::uint8_t> bytes) {
  // Counted before parsing, so a malformed request also uses up a number that the fault plan can
  // name.
  const unsigned number = ++requests_;
  Request request;
  HandsetStatus status = ParseRequest(bytes, &request);
  Blocks payload;
  if (status == kErrNone) status = Answer(request, &payload);
  // An error reply carries no payload, even if the answer had begun to fill it.
  if (status != kErrNone) payload.clear();
  // A reply the plan cuts goes plain, so that the cut falls where the plan says whatever the
  // payload would have compressed to; one it damages goes compressed, so there is a stream to
  // damage.
  const bool truncate = faults_->TruncatesReply(number);
  const bool corrupt = !truncate && faults_->CorruptsReply(number) &&
                       std::any_of(payload.begin(), payload.end(), [](const Bytes& block) { return !block.empty(); });
  CompressionMode mode = truncate ? CompressionMode::kOff : corrupt ? CompressionMode::kAlways : compression_;
  const std::optional<std::u16string> middleOf =
      request.kind == RequestKind::kFetchFiles && status == kErrNone ? session_.MiddleOf() : std::nullopt;
  const bool judged = mode == CompressionMode::kAuto && middleOf.has_value();
  if (judged && middleOf == plainMiddleOf_) mode = CompressionMode::kOff;
  bool compressed = false;
  Bytes reply = BuildBlockReply(status, std::move(payload), mode, &compressed);
  // judged was fixed before the mode could be turned off, so a part sent plain from memory keeps
  // that memory for the next one; a part that compressed, or a reply that was not judged, clears
  // it.
  plainMiddleOf_ = judged && !compressed ? middleOf : std::nullopt;
  if (corrupt && compressed) reply[kReplyHeaderSize] ^= 0xFF;  // the stream's header: inflating fails
  // A reply no longer than the cut point goes out whole.
  if (truncate && *faults_->truncateAt < reply.size()) reply.resize(*faults_->truncateAt);
  return reply;
}

HandsetStatus BackupProgram::Answer(const Request& request, Blocks* payload) {
  switch (request.kind) {
    case RequestKind::kBeginSession:
    case RequestKind::kEndSession:
      session_.Reset();
      return kErrNone;
    case RequestKind::kListDrive:
      session_.Reset();
      return ListDrive(request.list, payload);
    case RequestKind::kFetchFiles:
      payload->push_back(session_.Serve(request.fetch, *folder_, *faults_));
      return kErrNone;
  }
  return kErrNotSupported;
}

HandsetStatus BackupProgram::ListDrive(const ListDriveRequest& request, Blocks* payload) {
  HandsetPath root;
  const PathProblem problem = ParseHandsetPath(request.root, &root);
  if (problem != PathProblem::kNone) return HandsetStatusFromProblem(problem);
  if (!root.IsRoot()) return kErrNotSupported;
  // The plan is asked first, so its refusal also answers for a drive that the folder lacks.
  if (auto refusal = faults_->ListingRefusal(root.drive)) return *refusal;
  if (!folder_->HasDrive(root.drive)) return kErrNotReady;
  ListedSizes sizes;
  *payload = BuildDriveListingBlocks(*folder_, root.drive, faults_->extraEntries, &sizes);
  session_.RecordListing(root.drive, std::move(sizes));
  return kErrNone;
}

}  // namespace dab::handset
