#pragma once
// The fault plan: failures the folder handset stages on purpose, so that every failure path of
// the engine can be driven from a test. Set it from code, or for a whole process from the
// environment variable DABACKUP_HANDSET_FAULTS (syntax in README.md and ParseFaultPlan).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handset/handset_path.h"
#include "handset/handset_status.h"
#include "platform/base/win_types.h"

namespace dab::handset {

inline constexpr char kFaultsVariable[] = "DABACKUP_HANDSET_FAULTS";

// An entry that the drive listing carries although the folder has nothing of the kind: its name
// may be anything at all ("..", "a\b", NUL, 300 units, ...).
struct ExtraEntry {
  std::u16string folder;  // handset path of the folder whose listing carries it ("C:\" for a root)
  std::u16string name;
  bool isFolder = false;  // a folder is listed with an empty listing of its own
  DWORD attributes = 0;   // 0x10 is added for a folder
  std::uint32_t size = 0;
  std::u16string type;
  std::int64_t handsetTime = 0x00E0C9D3A0C9E000ll;  // 2001-01-01 00:00:00 UTC
};

struct FileRefusalFault {
  std::u16string path;  // handset path; compared case-insensitively
  HandsetStatus status = kErrAccessDenied;
};

struct ListingFault {
  char16_t drive = u'C';
  HandsetStatus status = kErrNotReady;
};

struct LinkPathFault {
  std::u16string path;  // a device-link path of either location; compared case-insensitively
  DWORD status = ERROR_ACCESS_DENIED;
};

struct FaultPlan {
  std::vector<FileRefusalFault> refusedFiles;   // a fetch answers the file with its status byte
  std::vector<ListingFault> refusedListings;    // a drive listing answers with this reply status
  std::optional<std::size_t> truncateAt;        // replies go plain and are cut after this many
  std::optional<unsigned> truncateRequest;      //   bytes (or only the reply to request R, 1 = first)
  bool corruptCompressed = false;               // compressed payloads are damaged (and replies
  std::optional<unsigned> corruptRequest;       //   with a payload are compressed to be so)
  std::optional<unsigned> disconnectAfter;      // the link is down after this many requests
  std::vector<LinkPathFault> copyFailures;      // CopyFile with this source or target
  std::vector<LinkPathFault> deleteFailures;    // DeleteFile on this path
  std::chrono::milliseconds replyDelay{0};      // before each reply is ready
  std::vector<ExtraEntry> extraEntries;

  std::optional<HandsetStatus> FileRefusal(const HandsetPath& path) const;
  std::optional<HandsetStatus> ListingRefusal(char16_t drive) const;
  std::optional<DWORD> CopyFailure(std::u16string_view source, std::u16string_view target) const;
  // A copy failure planned for a path below `folder` (a folder tree moved as a whole fails as
  // its copy would).
  std::optional<DWORD> CopyFailureWithin(std::u16string_view folder) const;
  std::optional<DWORD> DeleteFailure(std::u16string_view path) const;
  // `request` counts every request the backup program has handled, this one included.
  bool TruncatesReply(unsigned request) const;
  bool CorruptsReply(unsigned request) const;
};

// Items separated by ';' or new lines:
//   refuse=STATUS:PATH       listing=STATUS:DRIVE      truncate=N[@R]      corrupt[@R]
//   disconnect-after=K       copy-fail=STATUS:PATH     delete-fail=STATUS:PATH
//   delay-ms=M               entry=FOLDER|NAME[|file|folder[|SIZE[|TYPE]]]
// NAME is percent-decoded: %XX a byte of UTF-8, %uXXXX one UTF-16 unit.
// Nothing, with the reason in *error, for text that is not a valid plan.
std::optional<FaultPlan> ParseFaultPlan(std::string_view text, std::string* error);

}  // namespace dab::handset
