#pragma once
// The folder model of a folder handset: a host folder with one sub-folder per drive letter
// (C, D, Z, ..., or C:, D:, ... as a plpfuse mount of a real handset names them) and an optional
// manifest. Hidden, system and archive come from the host file's user.DOSATTRIB or user.epoc
// extended attribute, then from the manifest; read-only is a missing owner-write permission. Handset paths resolve inside it name by name,
// case-insensitively (an exact match first), and never leave it: symbolic links, other special
// files, the placeholder ".gitkeep" (which lets git keep an empty folder) and copies still being
// written (".dabackup-partial-N") are not part of the handset.

#include <dirent.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "handset/handset_path.h"
#include "handset/manifest.h"
#include "platform/time/filetime.h"

namespace dab::handset {

inline constexpr DWORD kAttributeReadOnly = 0x01;
inline constexpr DWORD kAttributeFolder = 0x10;
inline constexpr DWORD kAttributeArchive = 0x20;

// One handset file or folder as the handset describes it.
struct EntryInfo {
  std::u16string name;  // leaf name as the host folder has it ("C:" for a drive root)
  DWORD attributes = 0;
  std::uint64_t size = 0;  // 0 for folders
  FILETIME lastWrite{};
  std::u16string type;  // file-type text; empty for folders
  bool IsFolder() const { return (attributes & kAttributeFolder) != 0; }
};

struct HostChild {
  std::filesystem::path host;
  std::u16string name;
  bool isFolder = false;
};

// An entry of an open host folder: its host name as it stands and as a handset name.
struct FolderEntry {
  std::string leaf;
  std::u16string name;
  bool isFolder = false;
};

// Why a handset folder would not open: it is not there (a missing folder, or one without a drive
// folder, as the mount point of a handset that is not connected is), or it says something wrong
// of itself (a manifest that does not parse, a fault plan with an error).
enum class OpenProblem { kNone, kUnreachable, kInvalid };

class HandsetFolder {
 public:
  // Nothing, with the reason in *error and its kind in *problem, when the folder is missing, has
  // no drive folder, or has a manifest that does not parse.
  static std::optional<HandsetFolder> Open(const std::filesystem::path& folder, std::string* error,
                                           OpenProblem* problem = nullptr);

  const std::filesystem::path& Root() const { return root_; }
  const Manifest& manifest() const { return manifest_; }

  std::vector<char16_t> Drives() const;  // upper-case letters, in order
  bool HasDrive(char16_t drive) const;
  std::u16string VolumeName(char16_t drive) const;
  void SetVolumeName(char16_t drive, std::u16string name);

  struct Resolved {
    PathProblem problem = PathProblem::kNone;
    // The entry (kNone), or where it would be created (kFileNotFound).
    std::filesystem::path host;
  };
  Resolved Resolve(const HandsetPath& path) const;

  // The entries of a host folder in listing order (by folded name).
  std::vector<HostChild> Children(const std::filesystem::path& hostFolder) const;
  EntryInfo Describe(const HandsetPath& path, const std::filesystem::path& host) const;
  // The same for an entry of a folder being listed, open as `folderFd`: it is looked at by its
  // name there (`host` is its path too), which spares the kernel a walk of the whole path.
  EntryInfo Describe(const HandsetPath& path, const std::filesystem::path& host, int folderFd) const;
  // The entry `entry` of the folder `folderHost`, open as `folderFd`, as a listing describes it:
  // looked at by its name there, with its key (HandsetPath::Key()) given, which spares building
  // its handset path and host path. Safe to call from several threads at once.
  EntryInfo DescribeListed(int folderFd, const std::filesystem::path& folderHost, FolderEntry entry,
                           const std::u16string& key) const;

  // Attributes given through the device link; they last as long as this object.
  void SetAttributes(const HandsetPath& path, DWORD attributes);
  void ForgetAttributes(const HandsetPath& path);

 private:
  std::optional<std::filesystem::path> DriveFolder(char16_t drive) const;
  // What the manifest and the attributes given through the device link say of the entry `key`
  // (its leaf name `name`), on top of what the host said.
  void ApplyOverrides(const std::u16string& key, std::u16string_view name, EntryInfo* info) const;
  // `status` receives what the entry is (not following a link).
  std::optional<std::filesystem::path> FindChild(const std::filesystem::path& folder, std::u16string_view name,
                                                 std::filesystem::file_status* status) const;

  std::filesystem::path root_;
  Manifest manifest_;
  std::map<std::u16string, DWORD> attributes_;  // HandsetPath::Key() → bits
};

// The host name of a handset name that is valid UTF-16: its UTF-8 bytes on a POSIX system, the
// name itself on Windows (where a narrow path would be read in the ANSI code page).
std::filesystem::path HostLeaf(std::u16string_view name);

// What a host entry is, not following a link: a symbolic link (on Windows any reparse point, a
// junction too) is fs::file_type::symlink, and the walk of a handset path never goes through one.
std::filesystem::file_status HostEntryStatus(const std::filesystem::path& host, std::error_code& ec);
std::filesystem::file_status HostEntryStatus(const std::filesystem::directory_entry& entry, std::error_code& ec);

// Whether a name is one the handset does not show: the placeholder ".gitkeep" and copies still
// being written (".dabackup-partial-N").
bool IsLeftOutName(std::u16string_view name);

// Whether a host directory entry belongs to the handset (regular files and folders only).
bool IsHandsetEntry(const std::filesystem::directory_entry& entry);

// The handset entries of an open host folder in listing order (by folded name, then host name):
// links, special files and names that are not part of the handset are left out. An entry whose
// kind the folder does not say is looked at relative to the folder.
std::vector<FolderEntry> ReadFolderEntries(DIR* dir);

}  // namespace dab::handset
