#pragma once
// The registry calls of advapi32, under neutral names and types: the files that use them see
// neither <windows.h> nor the Win32 names this project defines for itself. Texts are UTF-16 and
// NUL-terminated; results are Win32 error numbers.

#include <cstdint>
#include <string>
#include <vector>

namespace dab::win32 {

using KeyHandle = std::uintptr_t;  // an HKEY, the predefined ones included

std::int32_t CreateRegistryKey(KeyHandle parent, const std::u16string& subKey, KeyHandle* result,
                          std::uint32_t* disposition);
std::int32_t OpenRegistryKey(KeyHandle parent, const std::u16string& subKey, KeyHandle* result);
std::int32_t CloseRegistryKey(KeyHandle key);
std::int32_t QueryRegistryValue(KeyHandle key, const std::u16string& name, std::uint32_t* type, std::uint8_t* data,
                           std::uint32_t* length);
std::int32_t SetRegistryValue(KeyHandle key, const std::u16string& name, std::uint32_t type, const std::uint8_t* data,
                         std::uint32_t length);
std::int32_t DeleteRegistryValue(KeyHandle key, const std::u16string& name);
std::int32_t DeleteRegistryKey(KeyHandle parent, const std::u16string& subKey);
std::int32_t DeleteRegistryTree(KeyHandle parent, const std::u16string& subKey);
std::int32_t EnumRegistryKey(KeyHandle key, std::uint32_t index, std::u16string* name);
std::int32_t EnumRegistryValue(KeyHandle key, std::uint32_t index, std::u16string* name, std::uint32_t* type,
                          std::vector<std::uint8_t>* data);

// Makes `hive` (HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE) stand for `key` in
// this process (RegOverridePredefKey); a null key gives the hive back.
std::int32_t OverrideHive(KeyHandle hive, KeyHandle key);

}  // namespace dab::win32
