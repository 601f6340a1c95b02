// The one file of the registry that includes <windows.h>.

#include "platform/win32/registry/advapi32.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>

namespace dab::win32 {
namespace {

// The predefined keys (and their overrides) are no handles of the kernel's. This layer names
// them by their 32-bit values; <windows.h> sign-extends them to the width of a pointer.
bool IsPredefined(KeyHandle key) { return key >= 0x80000000u && key <= 0x800000FFu; }

HKEY Key(KeyHandle key) {
  if (IsPredefined(key)) return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(key)));
  return reinterpret_cast<HKEY>(key);
}
const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// KEY_VALUE_PARTIAL_INFORMATION, as ntdll answers it.
struct PartialValue {
  ULONG titleIndex;
  ULONG type;
  ULONG dataLength;
};
constexpr int kKeyValuePartialInformation = 2;
constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005u);
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023u);
constexpr LONG kStatusNameNotFound = static_cast<LONG>(0xC0000034u);

using NtQueryValueKeyFn = LONG(NTAPI*)(HANDLE, UNICODE_STRING*, int, void*, ULONG, ULONG*);
using NtSetValueKeyFn = LONG(NTAPI*)(HANDLE, UNICODE_STRING*, ULONG, ULONG, void*, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG);

NtQueryValueKeyFn NtQueryValue() {
  static const auto function = reinterpret_cast<NtQueryValueKeyFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryValueKey")));
  return function;
}

NtSetValueKeyFn NtSetValue() {
  static const auto function = reinterpret_cast<NtSetValueKeyFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey")));
  return function;
}

std::int32_t DosError(LONG status) {
  static const auto function = reinterpret_cast<RtlNtStatusToDosErrorFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
  return function ? static_cast<std::int32_t>(function(status)) : ERROR_GEN_FAILURE;
}

std::int32_t QueryExactly(HKEY key, const std::u16string& name, std::uint32_t* type, std::uint8_t* data,
                          std::uint32_t* length) {
  std::u16string text = name;
  UNICODE_STRING valueName{static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2),
                           reinterpret_cast<PWSTR>(text.data())};
  std::vector<std::uint8_t> buffer(sizeof(PartialValue) + 64);
  for (;;) {
    ULONG needed = 0;
    const LONG status = NtQueryValue()(key, &valueName, kKeyValuePartialInformation, buffer.data(),
                                       static_cast<ULONG>(buffer.size()), &needed);
    if (status == kStatusBufferOverflow || status == kStatusBufferTooSmall) {
      buffer.resize(std::max<std::size_t>(needed, buffer.size() * 2));
      continue;
    }
    if (status == kStatusNameNotFound) return ERROR_FILE_NOT_FOUND;
    if (status < 0) return DosError(status);
    PartialValue header{};
    std::memcpy(&header, buffer.data(), sizeof header);
    if (type) *type = header.type;
    if (data && length && *length < header.dataLength) {
      *length = header.dataLength;
      return ERROR_MORE_DATA;
    }
    if (data && header.dataLength) std::memcpy(data, buffer.data() + sizeof header, header.dataLength);
    if (length) *length = header.dataLength;
    return ERROR_SUCCESS;
  }
}

}  // namespace

std::int32_t CreateRegistryKey(KeyHandle parent, const std::u16string& subKey, KeyHandle* result,
                          std::uint32_t* disposition) {
  HKEY opened = nullptr;
  DWORD how = 0;
  const LONG rc = ::RegCreateKeyExW(Key(parent), Wide(subKey), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_READ | KEY_WRITE, nullptr, &opened, &how);
  *result = reinterpret_cast<KeyHandle>(opened);
  if (disposition) *disposition = how;
  return rc;
}

std::int32_t OpenRegistryKey(KeyHandle parent, const std::u16string& subKey, KeyHandle* result) {
  HKEY opened = nullptr;
  LONG rc = ::RegOpenKeyExW(Key(parent), Wide(subKey), 0, KEY_READ | KEY_WRITE, &opened);
  // A key this user may read but not change is still opened, for reading.
  if (rc == ERROR_ACCESS_DENIED) rc = ::RegOpenKeyExW(Key(parent), Wide(subKey), 0, KEY_READ, &opened);
  *result = reinterpret_cast<KeyHandle>(opened);
  return rc;
}

std::int32_t CloseRegistryKey(KeyHandle key) { return ::RegCloseKey(Key(key)); }

// A value's bytes and length exactly as stored. RegQueryValueEx adds room for a terminator to a
// text stored without one (Wine reports 8 bytes for "abc" stored in 6, and refuses a buffer of
// 6), so the value is read with ntdll's NtQueryValueKey wherever the key is a real handle.
std::int32_t QueryRegistryValue(KeyHandle key, const std::u16string& name, std::uint32_t* type, std::uint8_t* data,
                                std::uint32_t* length) {
  if (!IsPredefined(key) && NtQueryValue()) return QueryExactly(Key(key), name, type, data, length);
  DWORD kind = 0;
  DWORD size = length ? *length : 0;
  const LONG rc = ::RegQueryValueExW(Key(key), Wide(name), nullptr, &kind, data, length ? &size : nullptr);
  if (type) *type = kind;
  if (length) *length = size;
  return rc;
}

// Exactly the bytes given: RegSetValueEx adds a terminator to a text given without one when the
// memory after it holds a NUL (Windows does so too), so the value is written with ntdll's
// NtSetValueKey wherever the key is a real handle.
std::int32_t SetRegistryValue(KeyHandle key, const std::u16string& name, std::uint32_t type, const std::uint8_t* data,
                              std::uint32_t length) {
  if (!IsPredefined(key) && NtSetValue()) {
    std::u16string text = name;
    UNICODE_STRING valueName{static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2),
                             reinterpret_cast<PWSTR>(text.data())};
    const LONG status = NtSetValue()(Key(key), &valueName, 0, type, const_cast<std::uint8_t*>(data), length);
    return status < 0 ? DosError(status) : ERROR_SUCCESS;
  }
  return ::RegSetValueExW(Key(key), Wide(name), 0, type, data, length);
}

std::int32_t DeleteRegistryValue(KeyHandle key, const std::u16string& name) { return ::RegDeleteValueW(Key(key), Wide(name)); }

std::int32_t DeleteRegistryKey(KeyHandle parent, const std::u16string& subKey) {
  // Windows deletes a key with subkeys through RegDeleteKey only on some versions; the system
  // relies on the refusal, so the subkeys are looked at first.
  HKEY key = nullptr;
  if (LONG rc = ::RegOpenKeyExW(Key(parent), Wide(subKey), 0, KEY_READ, &key); rc != ERROR_SUCCESS) return rc;
  DWORD subKeys = 0;
  const LONG info = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
  ::RegCloseKey(key);
  if (info == ERROR_SUCCESS && subKeys > 0) return ERROR_ACCESS_DENIED;
  return ::RegDeleteKeyW(Key(parent), Wide(subKey));
}

std::int32_t DeleteRegistryTree(KeyHandle parent, const std::u16string& subKey) {
  return ::RegDeleteTreeW(Key(parent), subKey.empty() ? nullptr : Wide(subKey));
}

std::int32_t EnumRegistryKey(KeyHandle key, std::uint32_t index, std::u16string* name) {
  wchar_t buffer[256];
  DWORD length = 256;
  const LONG rc = ::RegEnumKeyExW(Key(key), index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
  if (rc == ERROR_SUCCESS && name) name->assign(reinterpret_cast<const char16_t*>(buffer), length);
  return rc;
}

std::int32_t EnumRegistryValue(KeyHandle key, std::uint32_t index, std::u16string* name, std::uint32_t* type,
                          std::vector<std::uint8_t>* data) {
  wchar_t buffer[16384];
  for (DWORD size = 256;;) {
    DWORD length = 16384, kind = 0, bytes = size;
    std::vector<std::uint8_t> value(size);
    const LONG rc = ::RegEnumValueW(Key(key), index, buffer, &length, nullptr, &kind, value.data(), &bytes);
    if (rc == ERROR_MORE_DATA) {
      size = bytes > size ? bytes : size * 2;
      continue;
    }
    if (rc != ERROR_SUCCESS) return rc;
    value.resize(bytes);
    if (name) name->assign(reinterpret_cast<const char16_t*>(buffer), length);
    if (type) *type = kind;
    if (data) *data = std::move(value);
    return rc;
  }
}

std::int32_t OverrideHive(KeyHandle hive, KeyHandle key) { return ::RegOverridePredefKey(Key(hive), Key(key)); }

}  // namespace dab::win32
