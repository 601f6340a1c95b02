#pragma once
// The registry stand-in: the hives HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE,
// kept in one SQLite database (registry.db in the dabackup home folder) that several processes
// share. The operations mirror the Win32 calls the system uses, with their results:
//   - key and value names compare case-insensitively (the first spelling is kept);
//   - a value keeps its type and its exact bytes and data length;
//   - RegQueryValueEx reports ERROR_FILE_NOT_FOUND for an absent value and ERROR_MORE_DATA
//     (with the needed length) when the buffer is too small;
//   - RegDeleteKey refuses a key that still has subkeys (ERROR_ACCESS_DENIED, as Windows does);
//   - every change is one transaction: a value written before a crash is there after it;
//   - nothing is cached: every call reads the file, which other processes may change;
//   - a database file that is damaged or not a registry is never repaired or replaced: every
//     call returns ERROR_REGISTRY_CORRUPT and LastRegistryError() names the file.
// An empty value name is the key's default (unnamed) value. Sub-key paths use backslashes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/win_types.h"

namespace dab::reg {

// A key handle. The predefined hives have fixed values; opened keys get handles of their own,
// valid in the process until RegCloseKey.
enum class HKEY : std::uintptr_t { Null = 0 };
inline constexpr HKEY HKEY_CLASSES_ROOT = HKEY{0x80000000u};
inline constexpr HKEY HKEY_CURRENT_USER = HKEY{0x80000001u};
inline constexpr HKEY HKEY_LOCAL_MACHINE = HKEY{0x80000002u};

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens `subKey` below `parent`, creating it and any missing parents. `disposition` (optional)
// receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. An empty subKey opens parent again.
LONG RegCreateKeyEx(HKEY parent, std::u16string_view subKey, HKEY* result, DWORD* disposition = nullptr);
// Opens an existing key; ERROR_FILE_NOT_FOUND when it is absent.
LONG RegOpenKeyEx(HKEY parent, std::u16string_view subKey, HKEY* result);
LONG RegCloseKey(HKEY key);

// Win32 semantics: with data null, reports type and length only. With a buffer of *dataLength
// bytes, copies the value and sets *dataLength to the value's length; ERROR_MORE_DATA when the
// buffer is too small (nothing copied, *dataLength set to the length needed). type may be null.
LONG RegQueryValueEx(HKEY key, std::u16string_view valueName, DWORD* type, BYTE* data, DWORD* dataLength);
LONG RegSetValueEx(HKEY key, std::u16string_view valueName, DWORD type, const BYTE* data, DWORD dataLength);
LONG RegDeleteValue(HKEY key, std::u16string_view valueName);
// Deletes `subKey` below `parent`; refused while it has subkeys.
LONG RegDeleteKey(HKEY parent, std::u16string_view subKey);
// Deletes `subKey` with everything below it; with an empty subKey, deletes the subkeys and values
// of `parent` itself and keeps it. ERROR_FILE_NOT_FOUND when subKey is absent.
LONG RegDeleteTree(HKEY parent, std::u16string_view subKey);

// Enumeration by index, in name order; ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKey(HKEY key, DWORD index, std::u16string* name);
LONG RegEnumValue(HKEY key, DWORD index, std::u16string* name, DWORD* type, std::vector<BYTE>* data);

// Closes a key when it goes away.
class UniqueKey {
 public:
  UniqueKey() = default;
  explicit UniqueKey(HKEY key) : key_(key) {}
  UniqueKey(UniqueKey&& other) noexcept : key_(std::exchange(other.key_, HKEY::Null)) {}
  UniqueKey& operator=(UniqueKey&& other) noexcept {
    std::swap(key_, other.key_);
    return *this;
  }
  ~UniqueKey() {
    if (key_ != HKEY::Null) RegCloseKey(key_);
  }
  HKEY Get() const { return key_; }
  HKEY* Put() {
    if (key_ != HKEY::Null) RegCloseKey(key_);
    key_ = HKEY::Null;
    return &key_;
  }
  explicit operator bool() const { return key_ != HKEY::Null; }

 private:
  HKEY key_ = HKEY::Null;
};

// A value that this process reads in place of the stored one, leaving the database as it is:
// `dabackup --device NAME` makes NAME the current handset of one command while the Device
// setting stays what it is for every other process. RegQueryValueEx (and GetStringValue) of
// that value of that key answer `data`; writes still go to the database, and enumeration and
// export show what is stored. The key is created when it is missing. Setting the same value
// again replaces its override.
LONG SetValueOverride(HKEY root, std::u16string_view subKey, std::u16string_view valueName, DWORD type,
                      std::vector<BYTE> data);
void ClearValueOverrides();

// Convenience for REG_SZ texts written as Windows writes them: the UTF-16 units and a NUL.
LONG SetStringValue(HKEY key, std::u16string_view valueName, std::u16string_view text, DWORD type = REG_SZ);
// Reads a REG_SZ or REG_EXPAND_SZ value as text (up to its first NUL).
LONG GetStringValue(HKEY key, std::u16string_view valueName, std::u16string* text);

// A mark of the registry's contents: two marks taken at different times are equal only when
// nothing was written to the registry in between, by this process or another, and the process
// uses the same database file. It lets a caller keep a value it read for as long as the mark
// stays the same, where reading the value again would cost a walk of its keys.
struct ChangeMark {
  std::uint64_t opening = 0;      // which opening of the database
  std::int64_t ownChanges = -1;   // rows this process changed through it
  std::int64_t dataVersion = -1;  // SQLite's count of other connections' commits
  bool operator==(const ChangeMark&) const = default;
};
// Nothing when the database cannot be used: no value read from it may then be kept.
std::optional<ChangeMark> RegistryChangeMark();
// Grows with every write this process makes to the registry (any key, any value, or another
// database file chosen); it costs one atomic read, where RegistryChangeMark asks the database.
// Writes of other processes are not counted.
std::uint64_t LocalChangeCount();

// The database behind the hives. By default it is registry.db in HomeFolder(); tests and the
// application may point the process at another file before the first registry call.
void UseRegistryFile(const std::filesystem::path& file);
std::filesystem::path RegistryFile();
// Closes the database (it is opened again by the next call). Open key handles become invalid.
// Tests call it before removing a temporary home.
void CloseRegistry();
// The reason of the last failure to open or use the database, with the file's path, for
// messages ("registry database /x/registry.db is damaged: file is not a database").
std::string LastRegistryError();
// True for the results that mean the database itself could not be used (it cannot be opened or
// created, it is damaged, it stayed locked, the disk is full), as opposed to the results of the
// operation (ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA, ...). LastRegistryError() then says why.
bool IsRegistryFailure(LONG code);

// "Windows Registry Editor Version 5.00" text. Export writes every hive (or one key's tree when
// `root` is given as "HKEY_CURRENT_USER\\Software\\...") as UTF-8 text. Values whose bytes a quoted
// text would not give back exactly (a 520-byte text with zero fill, a 1-byte value) are written
// as hex(1):... so that an import restores their length. Results: ERROR_FILE_NOT_FOUND when root
// is absent, ERROR_INVALID_PARAMETER when it names no hive, ERROR_INVALID_DATA when a name holds
// a line break (a .reg line cannot carry it); `error` (optional) then says why.
LONG ExportRegText(std::string* text, std::u16string_view root = {}, std::string* error = nullptr);
// The bytes of a .reg file as the registry editor writes one: the text in UTF-16LE after a byte
// order mark, lines ended by CR LF. A registry editor reads hex(1) values of such a file as
// UTF-16 (of a UTF-8 file it takes them as 8-bit text).
std::string RegFileBytes(std::string_view text);
// Import reads both forms, UTF-8 (with or without a byte order mark) and UTF-16LE with its
// mark, with LF or CR LF line ends. It applies the whole file in one transaction: a syntax
// error names the line and imports nothing (`error` receives "line N: ...").
LONG ImportRegText(std::string_view text, std::string* error);

}  // namespace dab::reg
