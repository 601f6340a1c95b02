#include "platform/files/attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/files/pc_files.h"
#include "platform/files/xattr_at.h"

namespace dab::files::detail {
namespace {

constexpr const char* kDosAttrib = "user.DOSATTRIB";
constexpr DWORD kKeptBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE;

// "0x22", "0X22", possibly followed by a NUL and Samba's binary record.
DWORD ParseDosAttrib(const std::string& value) {
  // The shortest text accepted is 0x and one digit. Anything else, including the empty string of a
  // missing attribute, means no bits.
  if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
  DWORD bits = 0;
  // Eight digits at most, as many as a DWORD holds. For "0x22" bits goes 0x2, then 0x2 << 4 | 0x2
  // = 0x22, hidden and archive; a NUL or other non-digit ends the number.
  for (std::size_t i = 2; i < value.size() && i < 10; ++i) {
    const char c = value[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) break;
    bits = bits << 4 | static_cast<DWORD>(digit);
  }
  return bits;
}

// Extended attributes that the file system does not keep are not an error.
bool Unsupported(int error) { return error == ENOTSUP || error == EPERM; }

DWORD ChangeMode(const AttributeTarget& target, mode_t mode) {
  const int result = target.fd >= 0 ? fchmod(target.fd, mode) : chmod(target.path, mode);
  return result == 0 ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
}

}  // namespace

std::string ReadDosAttrib(const AttributeTarget& target) {
  char buffer[256];
  ssize_t length = -1;
  if (target.fd >= 0) {
    length = fgetxattr(target.fd, kDosAttrib, buffer, sizeof buffer);
  } else {
    if (target.folderFd >= 0 && target.name != nullptr) {
      length = GetXattrAt(target.folderFd, target.name, kDosAttrib, buffer, sizeof buffer);
    }
    // A failed lookup by name is final unless the error is ENOSYS; without a folder descriptor the
    // path is the only way.
    if (length < 0 && (target.folderFd < 0 || errno == ENOSYS)) {
      length = getxattr(target.path, kDosAttrib, buffer, sizeof buffer);
    }
  }
  // A value longer than the buffer fails with ERANGE and so reads as empty, like a missing one.
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// Best effort: results are dropped, so a copy does not fail where extended attributes are not
// kept.
void WriteDosAttrib(const AttributeTarget& target, const std::string& value) {
  if (value.empty()) return;
  if (target.fd >= 0) fsetxattr(target.fd, kDosAttrib, value.data(), value.size(), 0);
  else setxattr(target.path, kDosAttrib, value.data(), value.size(), 0);
}

bool IsReadOnly(const AttributeTarget& target, const struct stat& st) {
  if ((st.st_mode & S_IWUSR) == 0) return true;
  // For a file the mode alone decides; the stored bit counts only for folders.
  return S_ISDIR(st.st_mode) && (ParseDosAttrib(ReadDosAttrib(target)) & FILE_ATTRIBUTE_READONLY) != 0;
}

DWORD AttributesOf(const AttributeTarget& target, const struct stat& st) {
  const bool folder = S_ISDIR(st.st_mode);
  const DWORD stored = ParseDosAttrib(ReadDosAttrib(target));
  // Stored read-only is left out here: a writable file with "0x21" reports just archive, 0x20.
  DWORD attributes = stored & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  if (folder) attributes |= FILE_ATTRIBUTE_DIRECTORY | (stored & FILE_ATTRIBUTE_READONLY);
  if ((st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it stands in for an empty set.
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

DWORD KindAttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return (st.st_mode & S_IWUSR) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

DWORD ApplyAttributes(const AttributeTarget& target, const struct stat& st, DWORD attributes, bool fresh) {
  const bool folder = S_ISDIR(st.st_mode);
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  const mode_t mode = st.st_mode & 07777;
  // A read-only file loses every write bit; clearing read-only gives the owner write access.
  // A folder stays writable: its read-only bit is only recorded.
  const mode_t wanted = readOnly && !folder ? mode & ~mode_t{0222} : readOnly ? mode : mode | S_IWUSR;
  // Only a writable file takes a user extended attribute (the superuser's are exempt), so a file
  // is made writable while it is written and given its final mode afterwards.
  mode_t current = mode;
  // A 0444 file that stays read-only goes to 0644 here and back to 0444 at the end.
  if (!folder && (current & S_IWUSR) == 0) {
    if (DWORD status = ChangeMode(target, current | S_IWUSR)) return status;
    current |= S_IWUSR;
  }

  const DWORD bits = attributes & kKeptBits;
  int result = 0;
  if (bits == 0 && fresh) {
    // Nothing stored to remove.
  } else if (bits == 0) {
    result = target.fd >= 0 ? fremovexattr(target.fd, kDosAttrib) : removexattr(target.path, kDosAttrib);
    // An attribute that was never stored is already in the wanted state.
    if (result != 0 && errno == ENODATA) result = 0;
  } else {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(bits));
    const auto size = static_cast<std::size_t>(length);
    result = target.fd >= 0 ? fsetxattr(target.fd, kDosAttrib, text, size, 0)
                            : setxattr(target.path, kDosAttrib, text, size, 0);
  }
  // Taken before the next ChangeMode can overwrite errno. A failed write does not return yet, so
  // the final mode is still applied and a read-only file is not left writable.
  const DWORD written = result != 0 && !Unsupported(errno) ? Win32ErrorFromErrno(errno) : ERROR_SUCCESS;
  if (wanted != current)
    if (DWORD status = ChangeMode(target, wanted)) return status;
  return written;
}

}  // namespace dab::files::detail
