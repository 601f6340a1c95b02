#include "handset/fetch_session.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <limits>
#include <system_error>

#include "handset/reply_frame.h"
#include "platform/base/text.h"

namespace fs = std::filesystem;

namespace dab::handset {

namespace {

constexpr std::size_t kStatusAndLength = 5;
constexpr std::size_t kLength = 4;
// The most a file may have grown since the listing and still be sent whole: its last chunk must
// fit in one reply behind the continuation's length.
constexpr std::uint64_t kMaxGrowth = kMaxFetchPayload - kStatusAndLength;

enum class Verdict { kServe, kWait, kRefuse };

}  // namespace

void FetchSession::RecordListing(char16_t drive, ListedSizes sizes) {
  sizes.Settle();
  listed_.insert_or_assign(text::AsciiUpper(drive), std::move(sizes));
}

FetchSession::Start FetchSession::OpenFromSource(const std::u16string& pathText, HandsetSource& source) {
  HandsetPath path;
  if (const PathProblem parsed = ParseHandsetPath(pathText, &path); parsed != PathProblem::kNone)
    return {HandsetStatusFromProblem(parsed), std::nullopt};
  std::unique_ptr<SourceFile> file;
  if (const HandsetStatus status = source.Open(path, &file); status != kErrNone) {
    if (IsLinkFailure(status)) readFailed_ = true;
    return {status, std::nullopt};
  }
  const std::uint64_t size = file->Size();
  if (size > std::numeric_limits<std::uint32_t>::max()) return {kErrTooBig, std::nullopt};
  return Admit(path, std::move(file), size);
}

FetchSession::Start FetchSession::Admit(const HandsetPath& path, std::unique_ptr<SourceFile> source,
                                        std::uint64_t size) const {
  OpenFile file;
  file.key = path.Key();
  file.file = std::move(source);
  file.total = size;
  const auto drive = listed_.find(path.drive);
  const std::uint32_t* listed = drive == listed_.end() ? nullptr : drive->second.Find(file.key);
  file.expected = listed ? *listed : size;
  return {kErrNone, std::move(file)};
}

void FetchSession::WriteChunk(ByteWriter& out, bool followed) {
  OpenFile& file = *current_;
  const std::uint64_t room = kMaxFetchPayload - out.Size() - kLength;
  std::uint64_t left = file.total - file.sent;
  // Not reached by the rules of Serve: a short end with nothing after it would leave the engine
  // waiting for bytes that never come, so the file is padded to what the engine expects.
  if (left < file.expected && !followed) {
    file.total = file.sent + file.expected;
    left = file.expected;
  }
  bool completes = false;
  std::uint64_t length = 0;
  if (left <= room) {
    length = left;
    completes = true;
  } else {
    // Shorter than the engine expects, so the rest opens the next reply.
    length = file.expected == 0 ? 0 : std::min(room, file.expected - 1);
  }
  out.U32(static_cast<std::uint32_t>(length));
  // Read straight into the reply; what a file that shrank no longer has stays zeros.
  const std::span<std::uint8_t> data = out.Extend(static_cast<std::size_t>(length));
  if (!data.empty() && !file.exhausted) {
    std::size_t got = 0;
    if (file.file->Read(data, &got) != kErrNone) {
      readFailed_ = true;
      file.exhausted = true;
    } else if (got < data.size()) {
      file.exhausted = true;
    }
  }
  if (completes) {
    current_.reset();
    return;
  }
  file.sent += length;
  file.expected -= length;
}

Bytes FetchSession::Serve(const FetchFilesRequest& request, const HandsetFolder& folder, const FaultPlan& faults) {
  LastFolder last;
  return ServeWith(request, [&](const std::u16string& path) { return Open(path, folder, faults, &last); });
}

Bytes FetchSession::Serve(const FetchFilesRequest& request, HandsetSource& source) {
  return ServeWith(request, [&](const std::u16string& path) { return OpenFromSource(path, source); });
}

Bytes FetchSession::ServeWith(const FetchFilesRequest& request,
                              const std::function<Start(const std::u16string&)>& open) {
  readFailed_ = false;
  ByteWriter out;
  out.Reserve(kMaxFetchPayload);
  if (current_) {
    for (const std::u16string& text : request.paths) {
      HandsetPath path;
      if (ParseHandsetPath(text, &path) == PathProblem::kNone && path.Key() == current_->key) {
        current_.reset();
        break;
      }
    }
  }
  middleOf_.reset();
  std::optional<std::u16string> continued;
  if (current_) {
    continued = current_->key;
    WriteChunk(out, false);
    // Still in progress: the chunk filled the reply, which holds nothing else.
    if (current_) middleOf_ = std::move(continued);
  }

  // Set after a short chunk that ends its file: something must follow it in this reply.
  bool mustFollow = false;
  for (std::size_t i = 0; i < request.paths.size() && !current_; ++i) {
    const std::size_t used = out.Size();
    if (used >= kMaxFetchPayload) break;
    Start start = open(request.paths[i]);
    if (start.status != kErrNone) {
      out.U8(static_cast<std::uint8_t>(start.status));
      mustFollow = false;
      continue;
    }
    if (kMaxFetchPayload - used < kStatusAndLength) break;
    OpenFile& file = *start.file;
    const bool mayWait = used > 0 && !mustFollow;
    const bool hasNext = i + 1 < request.paths.size();
    const std::uint64_t room = kMaxFetchPayload - used - kStatusAndLength;
    Verdict verdict = Verdict::kServe;
    if (file.total > file.expected && file.total - file.expected > kMaxGrowth) {
      verdict = Verdict::kRefuse;
    } else if (file.total < file.expected) {
      const bool endsHereFollowed = hasNext && file.total + kStatusAndLength <= room;
      verdict = endsHereFollowed ? Verdict::kServe : mayWait ? Verdict::kWait : Verdict::kRefuse;
    } else if (file.expected == 0 && file.total > room) {
      verdict = mayWait ? Verdict::kWait : Verdict::kRefuse;
    }
    if (verdict == Verdict::kWait) break;
    if (verdict == Verdict::kRefuse) {
      out.U8(static_cast<std::uint8_t>(kErrInUse));
      mustFollow = false;
      continue;
    }
    const bool shortEnd = file.total < file.expected;
    out.U8(0);
    current_ = std::move(file);
    WriteChunk(out, shortEnd);
    mustFollow = shortEnd;
  }
  return out.Take();
}

}  // namespace dab::handset
