#pragma once
// Serving FetchFilesRequest: per requested file a status byte and one chunk (32-bit length and
// the bytes), every reply within kMaxFetchPayload bytes, and a file that does not fit continued
// as the continuation chunk that opens the next reply.
//
// How much to send. The engine expects each file to be as long as the listing said, and reads
// a chunk as the end of the file when it is at least as long as what it still expects, or when
// it is shorter but more data follows it in the same reply; a shorter chunk that ends the reply
// leaves the rest for the next reply. The session therefore keeps, for the file in progress,
// both what it still has to send (the file as it stood when its transfer began) and what the
// engine still expects (starting from the size the last listing announced), and picks every
// chunk so that the engine's reading and its own agree:
//   - a continued file's chunk is kept shorter than the engine's expectation, so it is read as
//     a continuation; it opens the next reply whether or not that request lists any file, and
//     runs to the file's end when the rest fits;
//   - a file that grew since the listing is sent whole: its last chunk is longer than the engine
//     expects, which ends it. Growth of more than one reply's worth cannot be said that way; such
//     a file is refused (kErrInUse) rather than cut short;
//   - a file that shrank is sent whole when it ends in this reply with another file after it;
//     otherwise it waits for the next reply (which the engine's next request starts with), and
//     when it already opens the reply and nothing can follow it, it is refused (kErrInUse);
//   - a reply may stop between files when the next one does not fit; the engine's next request
//     starts again with the first file it did not receive.
// A file that shrinks while it is being sent is padded with zero bytes to the length its
// transfer began with, so that the exchange stays in step; its new time makes the next backup
// fetch it again.
//
// When a request lists the file in progress, the engine has started that file anew and the
// continuation is dropped; Reset (a new session or a drive listing) drops it too.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "handset/byte_io.h"
#include "handset/fault_plan.h"
#include "handset/handset_folder.h"
#include "handset/handset_source.h"
#include "handset/host_fd.h"
#include "handset/listing.h"
#include "handset/request.h"

namespace dab::handset {

class FetchSession {
 public:
  // Sizes announced by a drive listing, which the engine sizes its requests with.
  void RecordListing(char16_t drive, ListedSizes sizes);
  void Reset() {
    current_.reset();
    middleOf_.reset();
  }
  bool InProgress() const { return current_.has_value(); }

  Bytes Serve(const FetchFilesRequest& request, const HandsetFolder& folder, const FaultPlan& faults);
  // The same through a handset source. A read that fails leaves the reply unfinished: ReadFailed()
  // says so, and the reply is not to be sent (its file would carry bytes it does not have).
  Bytes Serve(const FetchFilesRequest& request, HandsetSource& source);
  bool ReadFailed() const { return readFailed_; }
  // The key of the file the last reply Serve made was a middle part of (it held nothing else:
  // the file went on from the reply before and goes on in the next), if it was one.
  const std::optional<std::u16string>& MiddleOf() const { return middleOf_; }

 private:
  struct OpenFile {
    std::u16string key;
    std::unique_ptr<SourceFile> file;
    bool exhausted = false;      // a read came up short: the rest of the transfer is zeros
    std::uint64_t total = 0;     // bytes this transfer sends in all
    std::uint64_t sent = 0;
    std::uint64_t expected = 0;  // bytes the engine still expects
  };
  struct Start {
    HandsetStatus status = kErrNone;
    std::optional<OpenFile> file;
  };

  // The host folder of the last file a request resolved by a walk, open. Files come folder by
  // folder, so the next one is mostly opened by its name there; it lasts one request, so a folder
  // changed between requests is walked to again.
  struct LastFolder {
    char16_t drive = 0;
    std::vector<std::u16string> names;  // its handset path's names as the request spelled them
    HostFd fd;
  };

  Start Open(const std::u16string& pathText, const HandsetFolder& folder, const FaultPlan& faults,
             LastFolder* last) const;
  // The file by its name in the last folder: nothing when the walk must say what it is (a
  // missing or special entry, a link, a name the walk treats apart).
  std::optional<Start> OpenInLastFolder(const HandsetPath& path, const LastFolder& last) const;
  Start Admit(const HandsetPath& path, std::unique_ptr<SourceFile> file, std::uint64_t size) const;
  Start OpenFromSource(const std::u16string& pathText, HandsetSource& source);
  Bytes ServeWith(const FetchFilesRequest& request, const std::function<Start(const std::u16string&)>& open);
  // Writes the next chunk of the current file; `followed` says that more data will follow it in
  // this reply. Forgets the file once the engine will read it as complete.
  void WriteChunk(ByteWriter& out, bool followed);

  std::optional<OpenFile> current_;
  std::optional<std::u16string> middleOf_;
  std::map<char16_t, ListedSizes> listed_;  // by drive letter
  bool readFailed_ = false;
};

}  // namespace dab::handset
