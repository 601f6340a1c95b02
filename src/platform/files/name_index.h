#pragma once
// Case-insensitive look-up of names in host folders, without a folder scan per look-up.
//
// A name that is not on disk as given may still be there in another case. Finding that out
// needs the folder's whole listing; doing so for every new file would make filling a folder
// with n files cost O(n^2). So the index keeps, for recently used folders, the folded names of
// their entries, keyed by the folder's identity (device and inode) and stamped with its
// modification and change times: an entry whose stamp still matches the folder is current; any
// other entry is rebuilt by one scan. Changes this process makes itself (create, delete,
// rename) are applied to the entry and re-stamped, so they cost no scan.
//
// A case variant that another process creates in a folder within the same timestamp tick as a
// change of ours, or between the look-up of a missing name and our creation of it (whose "before"
// stamp is the look-up's), can go unseen until that folder changes again.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace dab::files::detail {

struct FolderStamp {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified{};
  struct timespec changed{};
  bool valid = false;  // the folder could be looked at and is a folder

  friend bool operator==(const FolderStamp& a, const FolderStamp& b) {
    return a.valid && b.valid && a.device == b.device && a.inode == b.inode &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
  }
};

FolderStamp StampOf(const std::filesystem::path& folder);

enum class Lookup { kFound, kMissing, kNoFolder };

// The name in `folder` equal to `name` without regard to case (dab::text::NameIEquals); of
// several such names, the first in byte order.
// `stamp` (when given) receives the folder's stamp the answer rests on; `known` is a stamp of
// the folder the caller took just before (valid or not), which then saves taking one.
Lookup FindCaseVariant(const std::filesystem::path& folder, std::u16string_view name, std::string* onDisk,
                       FolderStamp* stamp = nullptr, const FolderStamp* known = nullptr);

// Tell the index about a change made in `folder`; `before` is the folder's stamp taken just
// before the change. The entry is kept only when it was current at that moment.
void NoteAdded(const std::filesystem::path& folder, const FolderStamp& before, const std::string& name);
FolderStamp NoteRemoved(const std::filesystem::path& folder, const FolderStamp& before, const std::string& name);
// The same with the folder's stamp after the change already taken.
void NoteAdded(const FolderStamp& before, const FolderStamp& after, const std::string& name);
FolderStamp NoteRemoved(const FolderStamp& before, const FolderStamp& after, const std::string& name);
// An entry renamed from `from` to `to` in one folder, replacing nothing; `after` is the folder's
// stamp after the rename.
void NoteRenamedWithin(const FolderStamp& before, const FolderStamp& after, const std::string& from,
                       const std::string& to);
// A folder that is going away.
void Forget(const FolderStamp& folder);

// Folder scans done so far (for tests that check a path costs no scan).
unsigned long long ScanCount();

}  // namespace dab::files::detail
