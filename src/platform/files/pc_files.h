#pragma once
// PC files. PC paths are Windows paths everywhere in the engine and the catalogue ("C:\x\y",
// "\\server\share\x"); this layer maps them to host paths and gives Windows semantics:
//   - a drive letter goes through the drive map (registry HKEY_CURRENT_USER\Software\dabackup\
//     Drives, value "C:" = host folder; by default C: is drive_c in the home folder and Z: is /);
//     a path that starts with "/" is a host path as it stands; every backslash is a separator;
//   - names resolve case-insensitively, component by component (an exact match first);
//   - attributes: read-only is the owner-write bit; hidden, system and archive live in the
//     user.DOSATTRIB extended attribute ("0x22"), silently not kept where the file system has no
//     extended attributes; folder comes from the file type;
//   - results are Win32 error numbers (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ...), mapped
//     from errno in one place (Win32ErrorFromErrno).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/time/filetime.h"

namespace dab::files {

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

inline constexpr std::size_t MAX_PATH = 260;  // characters including the NUL

DWORD Win32ErrorFromErrno(int error);

// PC path → host path. Existing components are matched case-insensitively; the rest are kept as
// given. ERROR_INVALID_NAME for a text that is not valid UTF-16 or not a path this layer knows
// (a drive letter without a mapping, a UNC path without a mapping).
DWORD MapToHost(std::u16string_view pcPath, std::filesystem::path* host);
// Host path → PC path as people give it ("/home/ann" → "Z:\home\ann" with the default map).
std::u16string HostToPcPath(const std::filesystem::path& host);
bool IsUncPath(std::u16string_view pcPath);

// Drive map (persisted in the registry).
DWORD SetDriveMapping(char16_t letter, const std::filesystem::path& hostFolder);
std::optional<std::filesystem::path> DriveMapping(char16_t letter);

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
// FindFirstFile/FindNextFile over `pattern` (a folder, a backslash, then a name pattern with * and
// ?, such as "C:\data\*.*"; "*.*" matches every name). "." and ".." are not returned.
// ERROR_PATH_NOT_FOUND when the folder is missing; ERROR_FILE_NOT_FOUND when nothing matches.
DWORD FindFiles(std::u16string_view pattern, std::vector<FindData>* found);
// Details of one path (FindFirstFile on an exact name).
DWORD GetFileInfo(std::u16string_view path, FindData* info);

DWORD CreateDirectory(std::u16string_view path);  // ERROR_ALREADY_EXISTS when it exists
DWORD RemoveDirectory(std::u16string_view path);  // ERROR_DIR_NOT_EMPTY unless empty
DWORD DeleteFile(std::u16string_view path);       // ERROR_ACCESS_DENIED for a read-only file
// CopyFile: contents, times and attributes; failIfExists gives ERROR_FILE_EXISTS. Uses
// copy_file_range (a reflink where the file system can), falling back to read/write.
DWORD CopyFile(std::u16string_view source, std::u16string_view target, bool failIfExists);
// MoveFileEx with MOVEFILE_REPLACE_EXISTING: an atomic rename in one folder.
DWORD MoveFileReplace(std::u16string_view source, std::u16string_view target);
DWORD SetFileTimes(std::u16string_view path, const FILETIME* creation, const FILETIME* lastAccess,
                   const FILETIME* lastWrite);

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
  static DWORD CreateAlways(std::u16string_view path, DWORD attributes, File* out);
  // OPEN_EXISTING with read access; a folder is refused (ERROR_ACCESS_DENIED), as on Windows.
  static DWORD OpenExisting(std::u16string_view path, File* out);

  DWORD Read(std::span<std::uint8_t> buffer, std::size_t* bytesRead);
  DWORD Write(std::span<const std::uint8_t> data);
  DWORD Size(std::uint64_t* size) const;
  DWORD GetTimes(FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) const;
  DWORD SetTimes(const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);
  DWORD Flush();
  DWORD Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::filesystem::path host_;
};

// The running executable's own path, in PC form.
std::u16string ModuleFileName();

}  // namespace dab::files
