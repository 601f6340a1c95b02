#pragma once
// PC files. PC paths are Windows paths everywhere in the engine and the catalogue ("C:\x\y",
// "\\server\share\x"); this layer maps them to host paths and gives Windows semantics:
//   - a drive letter goes through the drive map (registry key Software\dabackup\Drives below
//     HKEY_CURRENT_USER, value "C:" = host folder; by default C: is drive_c in the home folder
//     and Z: is /);
//     a path that starts with "/" is a host path as it stands; every backslash is a separator;
//   - names resolve case-insensitively, component by component (an exact match first);
//   - attributes: read-only is the owner-write bit; hidden, system and archive live in the
//     user.DOSATTRIB extended attribute ("0x22"), silently not kept where the file system has no
//     extended attributes; folder comes from the file type;
//   - results are Win32 error numbers (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ...), mapped
//     from errno in one place (Win32ErrorFromErrno);
//   - UTF-16 names become UTF-8 on disk; a text that is not valid UTF-16 (an unpaired surrogate,
//     an embedded NUL) is refused with ERROR_INVALID_NAME and nothing is touched;
//   - symbolic links are followed, except below a ConfinedFolder: there a link is an entry of its
//     own (FILE_ATTRIBUTE_REPARSE_POINT, never a folder), which can be deleted but is never read,
//     written or entered (ERROR_STOPPED_ON_SYMLINK).
// "." and ".." are resolved in the text first, never above the drive's (or share's) root, as
// Windows does.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/time/filetime.h"

namespace dab::files {

namespace detail {
struct HostPath;
// What an open file is to the system: a file descriptor, or on Windows a HANDLE (-1 for none,
// as INVALID_HANDLE_VALUE).
#if defined(_WIN32)
using Descriptor = std::intptr_t;
#else
using Descriptor = int;
#endif
}

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;  // a symbolic link, described by itself
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

inline constexpr std::size_t MAX_PATH = 260;  // characters including the NUL

// Win32 errors that only this layer reports.
inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_BAD_NETPATH = 53;
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
inline constexpr DWORD ERROR_DIRECTORY = 267;  // "The directory name is invalid."
// "The create operation stopped after reaching a symbolic link": a link in a confined folder
// stands where a file or folder is to be read, written or entered.
inline constexpr DWORD ERROR_STOPPED_ON_SYMLINK = 681;
inline constexpr DWORD ERROR_IO_DEVICE = 1117;
inline constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

// What a failed call was doing, where errno alone does not say what Windows reports: ENOENT is
// ERROR_FILE_NOT_FOUND for a missing last component but ERROR_PATH_NOT_FOUND for a missing
// folder on the way; EEXIST is ERROR_FILE_EXISTS for a file, ERROR_ALREADY_EXISTS for a new
// folder and ERROR_DIR_NOT_EMPTY when a folder is removed.
enum class FileOp { kFile, kCreateFolder, kRemoveFolder };
struct ErrnoContext {
  FileOp op = FileOp::kFile;
  bool folderMissing = false;  // a folder on the way was not found
};
DWORD Win32ErrorFromErrno(int error, ErrnoContext context = {});

// PC path → host path. Existing components are matched case-insensitively; the rest are kept as
// given. ERROR_INVALID_NAME for a text that is not valid UTF-16 or not a path at all ("\\server"
// without a share); ERROR_PATH_NOT_FOUND for a drive letter without a mapping (as for a drive
// Windows does not have); ERROR_BAD_NETPATH for "\\server\share" without a mapping.
DWORD MapToHost(std::u16string_view pcPath, std::filesystem::path* host);
// Host path → PC path as people give it ("/home/ann" → "Z:\home\ann" with the default map).
std::u16string HostToPcPath(const std::filesystem::path& host);
bool IsUncPath(std::u16string_view pcPath);
// True when `name`, joined to a folder, names an entry of that folder: not empty, not "." or
// "..", and without "\" or "/" (a host name may hold them, and a PC path reads them as
// separators). Folder walks skip entries whose names fail this.
bool NamesOneEntry(std::u16string_view name);
// Names dabackup's own writes give a file while it is being written (a fetched file, a copy on
// its way): they begin with this. A ':' is in no handset name, so such a file never stands for a
// handset file; one found while nothing runs was left by an interrupted transfer or copy.
// Windows file names cannot hold a ':' (it names a stream of the file), so there the prefix ends
// in a '~' instead.
#if defined(_WIN32)
inline constexpr std::u16string_view kTemporaryNamePrefix = u"~dabackup~";
#else
inline constexpr std::u16string_view kTemporaryNamePrefix = u"~dabackup:";
#endif
bool IsTemporaryName(std::u16string_view name);
// True when the path names a symbolic link (which FindFiles describes by what it points at).
bool IsSymbolicLink(std::u16string_view path);

// A folder whose contents are never followed through a symbolic link while the ConfinedFolder
// lives (the folder itself may be reached through links above it). Below it:
//   - a link is described by itself: FindFiles, GetFileInfo and GetFileAttributes give
//     FILE_ATTRIBUTE_REPARSE_POINT alone, never the attributes, size or times of its target;
//   - DeleteFile removes the link itself; a path that goes through a link, and every operation
//     that would read, write, copy, rename or enter one (SetFileAttributes and SetFileTimes
//     included), fails with ERROR_STOPPED_ON_SYMLINK;
//   - files are opened with O_NOFOLLOW, and a file that was not there is created with O_EXCL, so
//     a link planted after the path was resolved is not followed either.
// Confinements are per process and may overlap; each lasts until its object goes away.
class ConfinedFolder {
 public:
  ConfinedFolder() = default;
  ConfinedFolder(ConfinedFolder&& other) noexcept;
  ConfinedFolder& operator=(ConfinedFolder&& other) noexcept;
  ConfinedFolder(const ConfinedFolder&) = delete;
  ConfinedFolder& operator=(const ConfinedFolder&) = delete;
  ~ConfinedFolder();

  // Confines the existing folder `folder`: ERROR_PATH_NOT_FOUND / ERROR_FILE_NOT_FOUND when it
  // is missing, ERROR_DIRECTORY when it is a file.
  static DWORD Confine(std::u16string_view folder, ConfinedFolder* out);
  bool IsActive() const { return id_ != 0; }
  void Release();

 private:
  std::uint64_t id_ = 0;
};

// An exclusive lock that the kernel holds on a file for this process while the FileLock lives,
// and drops when the process ends in any way (flock on an open file description, so two
// FileLocks of one process exclude each other too). The file is made when missing and never
// deleted: only the lock means anything, never the file's presence. While the lock is held the
// file holds the holder's process id as decimal text.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Takes the lock at once or not at all: ERROR_LOCK_VIOLATION (33) when another holds it, with
  // the holder's process id in *holder (0 when it cannot be told: it runs on another machine, or
  // has not written its id yet). ERROR_STOPPED_ON_SYMLINK when the file is a symbolic link.
  static DWORD Acquire(std::u16string_view path, FileLock* out, DWORD* holder = nullptr);
  bool IsHeld() const { return fd_ >= 0; }
  void Release();

 private:
  detail::Descriptor fd_ = -1;
};

// Drive map (persisted in the registry). A host folder must be absolute; an empty one leaves the
// letter unmapped (also C: and Z:, which are otherwise mapped by default).
// ERROR_INVALID_PARAMETER for a letter outside A to Z or a relative folder.
DWORD SetDriveMapping(char16_t letter, const std::filesystem::path& hostFolder);
std::optional<std::filesystem::path> DriveMapping(char16_t letter);
// Network shares, mapped in the same key under their names ("\\server\share", compared
// without regard to case).
DWORD SetShareMapping(std::u16string_view share, const std::filesystem::path& hostFolder);
std::optional<std::filesystem::path> ShareMapping(std::u16string_view share);

DWORD GetFileAttributes(std::u16string_view path, DWORD* attributes);
DWORD SetFileAttributes(std::u16string_view path, DWORD attributes);

struct FindData {
  std::u16string name;  // leaf name
  DWORD attributes = 0;
  std::uint64_t size = 0;
  FILETIME creationTime{};
  FILETIME lastAccessTime{};
  FILETIME lastWriteTime{};
};
// FindFirstFile name matching, without regard to case: '*' matches any run of characters, '?'
// exactly one, and a pattern that ends in ".*" also matches a name without that part, so "*.*"
// matches every name (also one without a dot) and "a.*" matches "a".
bool MatchesPattern(std::u16string_view pattern, std::u16string_view name);

// FindFirstFile/FindNextFile over `pattern` (a folder, a backslash, then a name pattern with * and
// ?, such as "C:\data\*.*"; "*.*" matches every name). "." and ".." are not returned; the
// entries come in name order (without regard to case). A name without wildcards finds the one
// entry that path resolution finds. ERROR_PATH_NOT_FOUND when the folder is missing;
// ERROR_FILE_NOT_FOUND when nothing matches.
DWORD FindFiles(std::u16string_view pattern, std::vector<FindData>* found);
// FindFiles for a walk that compares only kinds, times and sizes: what each entry keeps beside its
// own status is not read (on Linux that is one system call an entry fewer), so its attributes are
// KindAttributes of FindFiles' (names, sizes and times are the same). A caller that needs an
// entry's whole attributes asks GetFileInfo for them.
DWORD FindEntryKinds(std::u16string_view pattern, std::vector<FindData>* found);
// What FindEntryKinds gives of the attributes `attributes`: FILE_ATTRIBUTE_DIRECTORY,
// FILE_ATTRIBUTE_REPARSE_POINT and a file's FILE_ATTRIBUTE_READONLY; FILE_ATTRIBUTE_NORMAL when
// none of them is set. Never hidden, system, archive or a folder's read-only bit.
DWORD KindAttributes(DWORD attributes);
// Details of one path (FindFirstFile on an exact name): the name as it is on disk. A drive or
// share root gives its details with an empty name. The creation time is the file system's birth
// time where it keeps one, else the last-write time.
DWORD GetFileInfo(std::u16string_view path, FindData* info);

// What one entry is, from the look that finding it makes anyway: its kind, size, last-write time
// and whether a plain file is read-only. A link is described as itself, never followed. For a
// caller that asks only "which version of a plain file is there" (no names, no other times or
// attributes): cheaper than GetFileInfo.
struct EntryLook {
  enum class Kind { kFile, kFolder, kLink, kOther };
  Kind kind = Kind::kOther;
  std::uint64_t size = 0;
  FILETIME lastWriteTime{};
  bool readOnly = false;  // a plain file that may not be written
};
DWORD LookAtEntry(std::u16string_view path, EntryLook* look);

DWORD CreateDirectory(std::u16string_view path);  // ERROR_ALREADY_EXISTS when it exists
// Makes `folder` and every missing folder above it, each durably (the folder holding it synced),
// so that a folder made for a backup outlasts a power cut that what goes into it outlasts.
// ERROR_SUCCESS when it exists already.
DWORD MakeFolders(std::u16string_view folder);
// ERROR_DIR_NOT_EMPTY unless empty; ERROR_ACCESS_DENIED for a read-only folder or a root;
// ERROR_DIRECTORY for a file.
DWORD RemoveDirectory(std::u16string_view path);
// ERROR_ACCESS_DENIED for a read-only file or a folder.
DWORD DeleteFile(std::u16string_view path);
// CopyFile: contents, times and attributes; failIfExists gives ERROR_FILE_EXISTS. Uses
// copy_file_range (a reflink where the file system can), falling back to read/write. The copy is
// written beside the target and renamed over it, so a failed copy leaves the old target as it
// was. ERROR_ACCESS_DENIED when the source is a folder or the target a folder or read-only.
// `synced`: the copy's bytes and times are made durable before it is put in place.
DWORD CopyFile(std::u16string_view source, std::u16string_view target, bool failIfExists, bool synced = false);
// MoveFileEx with MOVEFILE_REPLACE_EXISTING: an atomic rename (ERROR_NOT_SAME_DEVICE across file
// systems). A read-only or folder target is refused (ERROR_ACCESS_DENIED); renaming a file to a
// spelling that differs only in case changes the name's case.
DWORD MoveFileReplace(std::u16string_view source, std::u16string_view target);
// A null time, or a FILETIME of 0, is left as it is. The creation time is not kept (the file
// system's birth time cannot be set).
DWORD SetFileTimes(std::u16string_view path, const FILETIME* creation, const FILETIME* lastAccess,
                   const FILETIME* lastWrite);

// Durability. A file's bytes and times are made durable by File::Flush, or by FlushFile for a
// file written by other means; the entries this layer makes, renames or removes in folders below
// a confined folder are made durable by FlushChangedFolders, which syncs each folder changed since
// it last ran, every move's target folder before its source folder (so that an entry moved
// between folders is never durably in neither; changed_folders.h). A flush that fails keeps what
// it could not sync for the next one.
DWORD FlushChangedFolders();
DWORD FlushFile(std::u16string_view path);
// Syncs one folder's entries now, wherever it is (the parent of a folder just made, say).
DWORD FlushFolder(std::u16string_view path);

// An open PC file (the Win32 file handle), closed when it goes away.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // CREATE_ALWAYS with write access: truncates or creates; `attributes` as SetFileAttributes.
  // An existing folder or read-only file is refused (ERROR_ACCESS_DENIED), as on Windows.
  // `beside`: a file made before (it may be `out` itself); when `path` is in its folder, that
  // folder, held open, is not looked up again.
  static DWORD CreateAlways(std::u16string_view path, DWORD attributes, File* out, const File* beside = nullptr);
  // OPEN_EXISTING with read access; a folder is refused (ERROR_ACCESS_DENIED), as on Windows.
  static DWORD OpenExisting(std::u16string_view path, File* out);

  DWORD Read(std::span<std::uint8_t> buffer, std::size_t* bytesRead);
  DWORD Write(std::span<const std::uint8_t> data);
  DWORD Size(std::uint64_t* size) const;
  DWORD GetTimes(FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) const;
  // The size and the last-write time together (what Size and GetTimes give), in one look.
  DWORD SizeAndLastWrite(std::uint64_t* size, FILETIME* lastWrite) const;
  DWORD SetTimes(const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);
  DWORD Flush();
  // Starts writing the file's bytes to the disk without waiting for them (nothing where the
  // system has no such call): a Flush or FlushFile of several files started so costs about one.
  void StartWriteBack();
  DWORD Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Moves the file this object made (CreateAlways; closed or not) over `target`, as
  // MoveFileReplace does from the path it was made at, without looking that path up again
  // (only the entry itself is looked at again). ERROR_INVALID_HANDLE when the object made none.
  DWORD MoveOver(std::u16string_view target);

 private:
  detail::Descriptor fd_ = -1;
  std::filesystem::path host_;
  std::u16string madeAt_;                              // CreateAlways: the PC path
  std::shared_ptr<const detail::HostPath> place_;      // and what its resolution found
};

// Makes several open files durable, each as File::Flush does, with their syncs waiting for the
// disk together: a file system that commits its journal for each sync then commits about once
// for the lot. `results[i]` is what the Flush of `files[i]` returned (`results` is as long).
void FlushFiles(std::span<File* const> files, std::span<DWORD> results);

// Deletes several files, each as DeleteFile does, with their waits for the disk overlapping (a
// file system that discards freed blocks as they go waits for each). `results[i]` is what the
// DeleteFile of `paths[i]` returned (`results` is as long).
void DeleteFiles(std::span<const std::u16string> paths, std::span<DWORD> results);

// The running executable's own path, in PC form.
std::u16string ModuleFileName();

}  // namespace dab::files
