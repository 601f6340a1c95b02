// The one file of the files layer that includes <windows.h>.

#include "platform/win32/files/kernel32_files.h"

#include <windows.h>

namespace dab::win32 {
namespace {

// The "\\?\" form lifts MAX_PATH; it is only given to absolute paths, which it takes as they
// stand (the engine's paths have no "." or ".." and only backslashes).
std::wstring Long(const std::u16string& path) {
  // Both character types are 16 bits wide on Windows, so copying unit by unit keeps surrogate
  // pairs intact.
  std::wstring wide(path.begin(), path.end());
  // The limit is 248, not 260, because CreateDirectoryW keeps 12 characters free for an 8.3 name.
  // A path that already has the prefix must not get a second one.
  if (wide.size() < 248 || wide.starts_with(L"\\\\?\\")) return wide;
  // Under the prefix the system no longer turns forward slashes into backslashes, so it is done
  // here.
  for (auto& c : wide)
    if (c == L'/') c = L'\\';
  if (wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  // A share loses its two leading backslashes: "\\server\share\a" becomes
  // "\\?\UNC\server\share\a".
  if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
  return wide;
}

std::uint64_t Ticks(const FILETIME& ft) { return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }
FILETIME FileTime(std::uint64_t ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }
HANDLE Native(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
// Takes the call itself as its argument, so the error is read before the path temporaries of that
// expression are destroyed.
std::uint32_t Result(BOOL ok) { return ok ? 0 : ::GetLastError(); }

EntryFacts FactsOf(const WIN32_FIND_DATAW& data) {
  EntryFacts facts;
  facts.name.assign(reinterpret_cast<const char16_t*>(data.cFileName));
  facts.attributes = data.dwFileAttributes;
  facts.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  facts.creation = Ticks(data.ftCreationTime);
  facts.lastAccess = Ticks(data.ftLastAccessTime);
  facts.lastWrite = Ticks(data.ftLastWriteTime);
  return facts;
}

}  // namespace

// Reports a link's own attributes, not its target's, which IsReparsePoint depends on. On failure
// the caller's value stays: CopyFile starts from 0 and does not check the result.
std::uint32_t GetAttributes(const std::u16string& path, std::uint32_t* attributes) {
  const DWORD found = ::GetFileAttributesW(Long(path).c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return ::GetLastError();
  *attributes = found;
  return 0;
}

std::uint32_t SetAttributes(const std::u16string& path, std::uint32_t attributes) {
  return Result(::SetFileAttributesW(Long(path).c_str(), attributes));
}

// Leaves the name alone, since this query does not return one; GetFileInfo gets it from
// NameOnDisk.
std::uint32_t GetFacts(const std::u16string& path, EntryFacts* facts) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Long(path).c_str(), GetFileExInfoStandard, &data)) return ::GetLastError();
  facts->attributes = data.dwFileAttributes;
  facts->size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  facts->creation = Ticks(data.ftCreationTime);
  facts->lastAccess = Ticks(data.ftLastAccessTime);
  facts->lastWrite = Ticks(data.ftLastWriteTime);
  return 0;
}

// Appends to the list without clearing it, and entries already added stay there if the listing
// fails midway.
std::uint32_t ListFolder(const std::u16string& folder, std::vector<EntryFacts>* entries) {
  std::u16string pattern = folder;
  if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
  pattern += u'*';
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileExW(Long(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // An existing folder always holds "." and "..": not finding them means it is not there,
    // or is a file.
    if (error == ERROR_FILE_NOT_FOUND) return ERROR_PATH_NOT_FOUND;
    if (error == ERROR_DIRECTORY) return ERROR_PATH_NOT_FOUND;
    return error;
  }
  // The first entry came with the opening call, so it is handled before the next one is asked for.
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    entries->push_back(FactsOf(data));
  } while (::FindNextFileW(find, &data));
  // Read before FindClose, which may overwrite it. Running out of entries is the normal end and
  // counts as success.
  const DWORD error = ::GetLastError();
  ::FindClose(find);
  return error == ERROR_NO_MORE_FILES ? 0 : error;
}

// Looks the path up as a search pattern to get the stored spelling of its last component, so the
// path must hold no wildcards. A drive root has no entry to find, which is why GetFileInfo skips
// it.
std::uint32_t NameOnDisk(const std::u16string& path, std::u16string* name) {
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileExW(Long(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError();
  ::FindClose(find);
  name->assign(reinterpret_cast<const char16_t*>(data.cFileName));
  return 0;
}

std::uint32_t CreateFolder(const std::u16string& path) { return Result(::CreateDirectoryW(Long(path).c_str(), nullptr)); }
// Removes an empty folder, or a link to a folder without touching what it points at; DeleteFile
// uses it for the latter.
std::uint32_t RemoveFolder(const std::u16string& path) { return Result(::RemoveDirectoryW(Long(path).c_str())); }
std::uint32_t DeleteFileEntry(const std::u16string& path) { return Result(::DeleteFileW(Long(path).c_str())); }

std::uint32_t CopyFileTo(const std::u16string& source, const std::u16string& target, bool failIfExists) {
  return Result(::CopyFileExW(Long(source).c_str(), Long(target).c_str(), nullptr, nullptr, nullptr,
                              failIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0));
}

// MOVEFILE_COPY_ALLOWED is not passed, so a move to another volume fails instead of becoming a
// copy and a delete.
std::uint32_t MoveEntry(const std::u16string& source, const std::u16string& target, bool replace) {
  return Result(::MoveFileExW(Long(source).c_str(), Long(target).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0));
}

std::uint32_t OpenFile(const std::u16string& path, Open how, std::uint32_t attributes, bool ownEntry, Handle* handle) {
  DWORD access = GENERIC_READ, disposition = OPEN_EXISTING, flags = FILE_ATTRIBUTE_NORMAL;
  // Sharing delete access lets the file be renamed while this handle is open, as File::MoveOver
  // does. Write sharing is added per mode; kCreateAlways leaves it out, so nobody else can open
  // the file for writing meanwhile.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  switch (how) {
    case Open::kRead:
      share |= FILE_SHARE_WRITE;
      break;
    case Open::kCreateAlways:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      flags = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
      break;
    case Open::kTimes:
      access = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
      share |= FILE_SHARE_WRITE;
      // Without this flag CreateFileW refuses to open a folder.
      flags = FILE_FLAG_BACKUP_SEMANTICS;  // folders too
      break;
    case Open::kLock:
      access = GENERIC_READ | GENERIC_WRITE;
      share |= FILE_SHARE_WRITE;
      // Creates the file when it is missing, so a caller that must not do so checks first, as
      // FlushFile does.
      disposition = OPEN_ALWAYS;
      break;
  }
  // Opens a link itself; otherwise the handle belongs to its target.
  if (ownEntry) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE opened = ::CreateFileW(Long(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return ::GetLastError();
  *handle = reinterpret_cast<Handle>(opened);
  return 0;
}

std::uint32_t Read(Handle handle, void* buffer, std::size_t size, std::size_t* read) {
  DWORD got = 0;
  // ReadFile counts in 32 bits: uncapped, a size of 4 GiB would be cast to 0 and look like the end
  // of the file. A larger request therefore gets at most 1 GiB, and the caller has to go on from
  // the count returned.
  const DWORD ask = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  if (!::ReadFile(Native(handle), buffer, ask, &got, nullptr)) return ::GetLastError();
  *read = got;
  return 0;
}

std::uint32_t Write(Handle handle, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  // Writes in pieces of at most 1 GiB, so 2.5 GiB takes at least three calls. If a later piece
  // fails, the earlier ones remain in the file.
  while (size > 0) {
    const DWORD ask = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(Native(handle), bytes, ask, &written, nullptr)) return ::GetLastError();
    // A successful call that wrote nothing would otherwise repeat forever.
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes += written;
    size -= written;
  }
  return 0;
}

std::uint32_t Size(Handle handle, std::uint64_t* size) {
  LARGE_INTEGER value{};
  if (!::GetFileSizeEx(Native(handle), &value)) return ::GetLastError();
  *size = static_cast<std::uint64_t>(value.QuadPart);
  return 0;
}

std::uint32_t Attributes(Handle handle, std::uint32_t* attributes) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(Native(handle), &info)) return ::GetLastError();
  *attributes = info.dwFileAttributes;
  return 0;
}

std::uint32_t GetTimes(Handle handle, std::uint64_t* creation, std::uint64_t* lastAccess, std::uint64_t* lastWrite) {
  FILETIME c{}, a{}, w{};
  if (!::GetFileTime(Native(handle), &c, &a, &w)) return ::GetLastError();
  if (creation) *creation = Ticks(c);
  if (lastAccess) *lastAccess = Ticks(a);
  if (lastWrite) *lastWrite = Ticks(w);
  return 0;
}

std::uint32_t SetTimes(Handle handle, const std::uint64_t* creation, const std::uint64_t* lastAccess,
                       const std::uint64_t* lastWrite) {
  FILETIME c{}, a{}, w{};
  // SetFileTime leaves a time unchanged when its pointer is null. Callers pass 0 for a time they
  // do not want to set, so 0 is turned into null here.
  auto pick = [](const std::uint64_t* ticks, FILETIME* ft) -> const FILETIME* {
    if (!ticks || *ticks == 0) return nullptr;
    *ft = FileTime(*ticks);
    return ft;
  };
  return Result(::SetFileTime(Native(handle), pick(creation, &c), pick(lastAccess, &a), pick(lastWrite, &w)));
}

std::uint32_t Flush(Handle handle) { return Result(::FlushFileBuffers(Native(handle))); }
std::uint32_t Close(Handle handle) { return Result(::CloseHandle(Native(handle))); }

std::uint32_t Truncate(Handle handle) {
  LARGE_INTEGER start{};
  // SetEndOfFile cuts at the current position, so that moves to the start first; the next write
  // then begins there too.
  if (!::SetFilePointerEx(Native(handle), start, nullptr, FILE_BEGIN)) return ::GetLastError();
  return Result(::SetEndOfFile(Native(handle)));
}

std::uint32_t LockExclusive(Handle handle) {
  OVERLAPPED where{};
  where.Offset = 0xFFFFFFF0u;
  where.OffsetHigh = 0x7FFFFFFFu;
  // Locks one byte far beyond any real data, which is allowed past the end of a file. Windows
  // enforces locks on reads and writes, so the contents stay accessible to others. It does not
  // wait for a holder, and closing the handle releases the lock.
  if (::LockFileEx(Native(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) return 0;
  const DWORD error = ::GetLastError();
  return error == ERROR_IO_PENDING ? ERROR_LOCK_VIOLATION : error;
}

bool DriveExists(char16_t letter) {
  // GetDriveTypeW expects a root with its trailing backslash, such as "D:\".
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
  return ::GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

std::u16string ExecutablePath() {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return std::u16string(reinterpret_cast<const char16_t*>(path.data()), length);
}

// Works on the text alone, so the path need not exist: "C:\a\..\b" gives "C:\b". A relative path
// is completed from the current folder.
std::u16string FullPath(const std::u16string& path) {
  const std::wstring wide(path.begin(), path.end());
  std::wstring full(32768, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // Zero means failure, and a length at or above the buffer size means the result did not fit;
  // either way the path comes back as given.
  if (length == 0 || length >= full.size()) return path;
  return std::u16string(reinterpret_cast<const char16_t*>(full.data()), length);
}

}  // namespace dab::win32
