#pragma once
// The .reg text format ("Windows Registry Editor Version 5.00"): its parser, which turns a file
// into a list of changes without touching the registry, and the writers of its lines.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"

namespace dab::reg::detail {

inline constexpr std::string_view kRegTextHeader = "Windows Registry Editor Version 5.00";

// A full key path: its hive and the components below it.
struct KeyPath {
  KeyId hive = 0;
  std::vector<std::u16string> parts;
};
// "HKEY_CURRENT_USER\Software\X" (or "HKCU\..."); nothing with `why` set when it is malformed.
std::optional<KeyPath> ParseKeyPath(std::u16string_view path, std::string* why);

struct RegTextChange {
  enum class Kind { OpenKey, DeleteKey, SetValue, DeleteValue };
  Kind kind = Kind::OpenKey;
  KeyPath key;           // OpenKey, DeleteKey
  std::u16string name;   // SetValue, DeleteValue (empty: the default value)
  DWORD type = 0;        // SetValue
  std::vector<BYTE> data;
};

// Parses a whole file (UTF-8, with or without a byte-order mark). On a syntax error returns
// nothing and sets `error` to "line N: what is wrong".
std::optional<std::vector<RegTextChange>> ParseRegText(std::string_view text, std::string* error);

// "[HKEY_CURRENT_USER\Software]\n"
std::string FormatKeyLine(std::u16string_view fullPath);
// One value as .reg lines, ending with a newline. Texts are written as "..." only when their
// bytes are exactly UTF-16 text and one NUL; every other value is written as hex so that an
// import gives back the same type, bytes and length.
std::string FormatValue(const StoredValue& value);

}  // namespace dab::reg::detail
