#include "engine/core/drive_names.h"

#include <cstring>

#include "platform/base/com_ptr.h"

namespace dab::engine {
namespace {

// The volume name: NUL-terminated UTF-16 at its offset of the block, at most 260 units.
std::u16string VolumeName(const BYTE* block) {
  std::u16string name;
  for (std::size_t i = 0; i < 260; ++i) {
    char16_t c;
    std::memcpy(&c, block + kDriveInfoVolumeNameOffset + 2 * i, sizeof c);
    if (c == u'\0') break;
    name.push_back(c);
  }
  return name;
}

}  // namespace

LONG ReadDriveName(IDeviceLink* link, char16_t letter, std::u16string* name) {
  if (!link) return E_UNEXPECTED;
  LocatedPath drive{LocationDevice, {letter}};
  ComPtr<IDriveInfo> info;
  if (LONG status = link->GetDriveInfo(&drive, info.Put()); status != 0) return status;
  const BYTE* block = nullptr;
  if (!info || FAILED(info->GetData(&block)) || !block) return E_UNEXPECTED;
  *name = (letter == u'c' || letter == u'C') ? std::u16string(kInternalDriveName) : VolumeName(block);
  return 0;
}

}  // namespace dab::engine
