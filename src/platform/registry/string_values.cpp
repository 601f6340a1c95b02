// Texts in REG_SZ values as Windows writes them (the UTF-16 units and a NUL), on top of the
// registry's own calls.

#include <algorithm>
#include <vector>

#include "platform/registry/registry.h"

namespace dab::reg {
namespace {

void AppendLittleEndian(std::vector<BYTE>& bytes, std::u16string_view text) {
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
}

}  // namespace

LONG SetStringValue(HKEY key, std::u16string_view valueName, std::u16string_view text, DWORD type) {
  std::vector<BYTE> bytes;
  bytes.reserve((text.size() + 1) * 2);
  AppendLittleEndian(bytes, text);
  AppendLittleEndian(bytes, std::u16string_view(u"\0", 1));
  return RegSetValueEx(key, valueName, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

LONG GetStringValue(HKEY key, std::u16string_view valueName, std::u16string* text) {
  if (text == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD type = 0;
  DWORD length = 0;
  std::vector<BYTE> bytes;
  LONG rc = ERROR_MORE_DATA;
  // The value may grow between the two reads (another process): ask again until it fits.
  while (rc == ERROR_MORE_DATA) {
    bytes.resize(std::max<DWORD>(length, 2));
    length = static_cast<DWORD>(bytes.size());
    rc = RegQueryValueEx(key, valueName, &type, bytes.data(), &length);
  }
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  text->clear();
  for (DWORD i = 0; i + 1 < length; i += 2) {
    auto c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c == u'\0') break;
    text->push_back(c);
  }
  return ERROR_SUCCESS;
}

}  // namespace dab::reg
