#include "handset/host_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/files/xattr_at.h"

namespace dab::handset {
namespace {

constexpr DWORD kHidden = 0x02;
constexpr DWORD kSystem = 0x04;
constexpr DWORD kArchive = 0x20;

// The attribute's value; nothing when it is absent. Links are never followed.
std::optional<std::string> Read(const std::filesystem::path& host, const char* name) {
  char buffer[64];
  const ssize_t length = ::lgetxattr(host.c_str(), name, buffer, sizeof buffer);
  if (length < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

// "0x22" (Samba may follow the text with a NUL and a binary record).
std::optional<DWORD> ParseDosAttrib(const std::string& value) {
  if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return std::nullopt;
  DWORD bits = 0;
  std::size_t digits = 0;
  for (std::size_t i = 2; i < value.size() && digits < 8; ++i, ++digits) {
    const char c = value[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) break;
    bits = bits << 4 | static_cast<DWORD>(digit);
  }
  if (digits == 0) return std::nullopt;
  return bits & (kHidden | kSystem | kArchive);
}

DWORD ParseEpocLetters(const std::string& value) {
  DWORD bits = 0;
  for (char c : value) {
    if (c == 'h') bits |= kHidden;
    if (c == 's') bits |= kSystem;
    if (c == 'a') bits |= kArchive;
  }
  return bits;
}

// Whether the entry has an extended attribute of that name, as far as its list of names says
// (most have none at all, which one call tells).
bool Lists(const char* names, ssize_t length, std::string_view name) {
  for (ssize_t i = 0; i < length;) {
    const std::string_view listed(names + i, ::strnlen(names + i, static_cast<std::size_t>(length - i)));
    if (listed == name) return true;
    i += static_cast<ssize_t>(listed.size()) + 1;
  }
  return false;
}

std::optional<DWORD> BitsFromList(const std::filesystem::path& host, const char* names, ssize_t length) {
  if (length == 0) return std::nullopt;
  if (length > 0 && !Lists(names, length, "user.DOSATTRIB") && !Lists(names, length, "user.epoc"))
    return std::nullopt;
  // A list too long for the buffer, or one that cannot be read, is asked name by name.
  if (auto dos = Read(host, "user.DOSATTRIB")) {
    if (auto bits = ParseDosAttrib(*dos)) return bits;
  }
  if (auto epoc = Read(host, "user.epoc")) return ParseEpocLetters(*epoc);
  return std::nullopt;
}

}  // namespace

std::optional<DWORD> HostAttributeBits(const std::filesystem::path& host) {
  char names[1024];
  const ssize_t length = ::llistxattr(host.c_str(), names, sizeof names);
  return BitsFromList(host, names, length);
}

std::optional<DWORD> HostAttributeBits(int folderFd, const char* name, const std::filesystem::path& folderHost) {
  char names[1024];
  ssize_t length = files::ListXattrAt(folderFd, name, names, sizeof names);
  // Most entries carry no attribute at all: their path is only built when it must be read.
  if (length == 0) return std::nullopt;
  const bool noCall = length < 0 && errno == ENOSYS;
  const std::filesystem::path host = folderHost / name;
  if (noCall) length = ::llistxattr(host.c_str(), names, sizeof names);
  return BitsFromList(host, names, length);
}

}  // namespace dab::handset
