#include "handset/fetch_session.h"

#include <sys/stat.h>

#include <algorithm>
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
  HandsetPath root;
  root.drive = drive;
  const std::u16string prefix = root.Key();
  for (auto it = listed_.begin(); it != listed_.end();) {
    it = it->first.starts_with(prefix) ? listed_.erase(it) : std::next(it);
  }
  if (listed_.empty()) {
    listed_ = std::move(sizes);
  } else {
    listed_.merge(sizes);
  }
}

FetchSession::Start FetchSession::Open(const std::u16string& pathText, const HandsetFolder& folder,
                                       const FaultPlan& faults) const {
  HandsetPath path;
  const PathProblem parsed = ParseHandsetPath(pathText, &path);
  if (parsed == PathProblem::kNone) {
    if (auto refusal = faults.FileRefusal(path)) return {*refusal, std::nullopt};
  }
  if (parsed != PathProblem::kNone) return {HandsetStatusFromProblem(parsed), std::nullopt};
  const HandsetFolder::Resolved resolved = folder.Resolve(path);
  if (resolved.problem != PathProblem::kNone) return {HandsetStatusFromProblem(resolved.problem), std::nullopt};
  // One lstat says that it is a file (not a link) and how long it is.
  struct stat st {};
  if (::lstat(resolved.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {kErrAccessDenied, std::nullopt};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > std::numeric_limits<std::uint32_t>::max()) return {kErrTooBig, std::nullopt};
  OpenFile file;
  file.stream.open(resolved.host, std::ios::binary);
  if (!file.stream.is_open()) return {kErrAccessDenied, std::nullopt};
  file.key = path.Key();
  file.total = size;
  auto listed = listed_.find(file.key);
  file.expected = listed == listed_.end() ? size : listed->second;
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
  Bytes data(static_cast<std::size_t>(length), 0);
  if (length > 0 && file.stream) {
    file.stream.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(length));
  }
  out.Raw(data);
  if (completes) {
    current_.reset();
    return;
  }
  file.sent += length;
  file.expected -= length;
}

Bytes FetchSession::Serve(const FetchFilesRequest& request, const HandsetFolder& folder, const FaultPlan& faults) {
  ByteWriter out;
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
    Start start = Open(request.paths[i], folder, faults);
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
