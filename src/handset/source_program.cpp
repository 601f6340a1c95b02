/*
 * Answers backup requests from a handset source. Handle parses the bytes, then either resets the
 * session, walks a drive into a listing or lets the session serve a fetch, and frames the result
 * as a reply. A listing leaves the sizes it announced in the session, where later fetches find
 * them, so it has to come before the fetches that rely on it. A broken link overrides the status:
 * the session is reset and no reply is made.
 */
#include "handset/source_program.h"

#include <algorithm>
#include <limits>

#include "handset/reply_frame.h"

namespace dab::handset {

namespace {

constexpr std::size_t kMaxCount = std::numeric_limits<std::uint16_t>::max();

std::u16string_view Counted(std::u16string_view text) { return text.substr(0, std::min(text.size(), kMaxCount)); }

class SourceListingWriter {
 public:
  SourceListingWriter(HandsetSource& source, ListedSizes* sizes) : source_(source), sizes_(sizes) {}

  // Writes the entry count, then the entries depth first: a subfolder's own count and entries
  // follow its attributes directly. Once failed_ is set the loops stop short of the counts already
  // written, so the bytes are usable only while Failed() is false.
  void Folder(const HandsetPath& path) {
    std::vector<EntryInfo> entries;
    const HandsetStatus status = source_.List(path, &entries);
    if (IsLinkFailure(status)) failed_ = true;
    if (failed_ || status != kErrNone) entries.clear();
    const std::size_t count = std::min(entries.size(), kMaxCount);
    out_.U16(static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count && !failed_; ++i) {
      const EntryInfo& info = entries[i];
      out_.Text(Counted(info.name));
      out_.U32(info.attributes);
      const HandsetPath child = path.Child(info.name);
      if (info.IsFolder()) {
        Folder(child);
        continue;
      }
      // The field has 32 bits, so a file of 5368709120 bytes is announced as 4294967295. The same
      // capped value goes into sizes_, which keeps the record equal to the listing.
      const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(info.size, 0xFFFFFFFFu));
      out_.U64(static_cast<std::uint64_t>(time::FileTimeToHandsetTime(info.lastWrite)));
      out_.U32(size);
      out_.Text(Counted(info.type));
      if (sizes_) sizes_->Set(child.Key(), size);
    }
  }

  ByteWriter& Out() { return out_; }
  bool Failed() const { return failed_; }

 private:
  HandsetSource& source_;
  ListedSizes* sizes_;
  ByteWriter out_;
  bool failed_ = false;
};

}  // namespace

Bytes BuildSourceListing(HandsetSource& source, char16_t drive, ListedSizes* sizes, bool* failed) {
  HandsetPath root;
  root.drive = drive;
  SourceListingWriter writer(source, sizes);
  writer.Out().Text(root.Text());
  writer.Out().U32(kAttributeFolder);
  writer.Folder(root);
  *failed = writer.Failed();
  return writer.Out().Take();
}

HandsetStatus SourceProgram::ListDrive(const ListDriveRequest& request, Bytes* payload, bool* failed) {
  HandsetPath root;
  const PathProblem problem = ParseHandsetPath(request.root, &root);
  if (problem != PathProblem::kNone) return HandsetStatusFromProblem(problem);
  if (!root.IsRoot()) return kErrNotSupported;
  std::vector<SourceDrive> drives;
  if (const HandsetStatus status = source_->Drives(&drives); status != kErrNone) {
    *failed = IsLinkFailure(status);
    return status;
  }
  if (std::ranges::none_of(drives, [&](const SourceDrive& d) { return d.letter == root.drive; })) return kErrNotReady;
  ListedSizes sizes;
  *payload = BuildSourceListing(*source_, root.drive, &sizes, failed);
  // Recorded even when the walk failed; Handle then resets the session and drops the payload.
  session_.RecordListing(root.drive, std::move(sizes));
  return kErrNone;
}

std::optional<Bytes> SourceProgram::Handle(std::span<const std::uint8_t> bytes) {
  ++requests_;
  Request request;
  HandsetStatus status = ParseRequest(bytes, &request);
  Bytes payload;
  bool failed = false;
  if (status == kErrNone) {
    switch (request.kind) {
      case RequestKind::kBeginSession:
      case RequestKind::kEndSession:
        session_.Reset();
        break;
      case RequestKind::kListDrive:
        session_.Reset();
        status = ListDrive(request.list, &payload, &failed);
        break;
      case RequestKind::kFetchFiles:
        payload = session_.Serve(request.fetch, *source_);
        failed = session_.ReadFailed();
        break;
    }
  }
  // Tested before the status, because ListDrive can return an error and set failed together, and a
  // lost link must not become an error reply.
  if (failed) {
    session_.Reset();
    return std::nullopt;
  }
  if (status != kErrNone) payload.clear();
  return BuildReply(status, payload, CompressionMode::kAuto);
}

}  // namespace dab::handset
