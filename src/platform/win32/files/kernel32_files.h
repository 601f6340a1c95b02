#pragma once
// The kernel32 file calls of the files layer, under neutral names and types (the files that use
// them see neither <windows.h> nor this project's own Win32 names). Paths are UTF-16 Windows
// paths as the engine writes them; long ones are given the "\\?\" form here. Times are FILETIME
// ticks; results are Win32 error numbers (0 for success).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dab::win32 {

using Handle = std::intptr_t;  // a HANDLE; -1 (INVALID_HANDLE_VALUE) for none
inline constexpr Handle kNoHandle = -1;

struct EntryFacts {
  std::u16string name;  // as it is on disk
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
  std::uint64_t creation = 0, lastAccess = 0, lastWrite = 0;
};

std::uint32_t GetAttributes(const std::u16string& path, std::uint32_t* attributes);
std::uint32_t SetAttributes(const std::u16string& path, std::uint32_t attributes);
// The entry itself (a reparse point is not followed); `name` stays empty.
std::uint32_t GetFacts(const std::u16string& path, EntryFacts* facts);
// Every entry of `folder` but "." and ".."; ERROR_PATH_NOT_FOUND when it is missing.
std::uint32_t ListFolder(const std::u16string& folder, std::vector<EntryFacts>* entries);
// The name of the last component as the disk spells it.
std::uint32_t NameOnDisk(const std::u16string& path, std::u16string* name);

std::uint32_t CreateFolder(const std::u16string& path);
std::uint32_t RemoveFolder(const std::u16string& path);
std::uint32_t DeleteFileEntry(const std::u16string& path);
std::uint32_t CopyFileTo(const std::u16string& source, const std::u16string& target, bool failIfExists);
std::uint32_t MoveEntry(const std::u16string& source, const std::u16string& target, bool replace);

enum class Open { kRead, kCreateAlways, kTimes, kLock };
// kTimes opens files and folders for their times; kLock opens or creates a file for reading and
// writing, shared. `ownEntry` opens a reparse point itself rather than what it points at.
std::uint32_t OpenFile(const std::u16string& path, Open how, std::uint32_t attributes, bool ownEntry, Handle* handle);
std::uint32_t Read(Handle handle, void* buffer, std::size_t size, std::size_t* read);
std::uint32_t Write(Handle handle, const void* data, std::size_t size);
std::uint32_t Size(Handle handle, std::uint64_t* size);
std::uint32_t Attributes(Handle handle, std::uint32_t* attributes);
std::uint32_t GetTimes(Handle handle, std::uint64_t* creation, std::uint64_t* lastAccess, std::uint64_t* lastWrite);
// A null time, or one of 0, is left as it is.
std::uint32_t SetTimes(Handle handle, const std::uint64_t* creation, const std::uint64_t* lastAccess,
                       const std::uint64_t* lastWrite);
std::uint32_t Flush(Handle handle);
std::uint32_t Close(Handle handle);
std::uint32_t Truncate(Handle handle);  // to 0 bytes, from the start
// An exclusive lock on one byte far beyond any data (so the file stays readable), taken at once
// or refused with ERROR_LOCK_VIOLATION.
std::uint32_t LockExclusive(Handle handle);

bool DriveExists(char16_t letter);

std::u16string ExecutablePath();
std::u16string FullPath(const std::u16string& path);

}  // namespace dab::win32
