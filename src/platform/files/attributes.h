#pragma once
// Win32 attributes of host files. Read-only is the owner-write permission bit of a file; hidden,
// system and archive are kept in the user.DOSATTRIB extended attribute as hexadecimal text
// ("0x22", the form Samba and Wine share; Samba's binary record after the text is ignored).
// A folder's read-only bit lives in DOSATTRIB too, so a read-only folder still takes new
// entries, as on Windows. Without extended attributes the three bits are silently not kept.

#include <sys/stat.h>

#include <string>

#include "platform/base/win_types.h"

namespace dab::files::detail {

// Where an attribute change goes: an open descriptor, else a path. A reader may also be given
// the entry as a name in an open folder (`folderFd`, `name`), which costs the kernel no walk of
// the whole path; `path` names the same entry for kernels that cannot read it that way.
struct AttributeTarget {
  int fd = -1;
  const char* path = nullptr;
  int folderFd = -1;
  const char* name = nullptr;
};

DWORD AttributesOf(const AttributeTarget& target, const struct stat& st);
// What the status alone tells (KindAttributes of AttributesOf): no extended attribute is read.
DWORD KindAttributesOf(const struct stat& st);
// Applies R, H, S and A of `attributes` (others are ignored); `st` is the target's state now.
// `fresh`: the target was just made by this call's caller, so it stores no attributes yet.
DWORD ApplyAttributes(const AttributeTarget& target, const struct stat& st, DWORD attributes, bool fresh = false);

// The raw DOSATTRIB value, to carry it over to a copy unchanged. Empty when there is none.
std::string ReadDosAttrib(const AttributeTarget& target);
void WriteDosAttrib(const AttributeTarget& target, const std::string& value);

bool IsReadOnly(const AttributeTarget& target, const struct stat& st);

}  // namespace dab::files::detail
