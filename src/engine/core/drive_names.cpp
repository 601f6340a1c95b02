/*
 * Gets a drive's information from the device link and derives the drive's folder name from it.
 */
#include "engine/core/drive_names.h"

#include "platform/base/com_ptr.h"

namespace dab::engine {

LONG ReadDriveName(IDeviceLink* link, char16_t letter, std::u16string* name) {
  if (!link) return E_UNEXPECTED;
  // The path is the letter alone; the rest of the array is zeroed, which ends the text.
  LocatedPath drive{LocationDevice, {letter}};
  ComPtr<IDriveInfo> info;
  // Error returns leave *name untouched.
  if (LONG status = link->GetDriveInfo(&drive, info.Put()); status != 0) return status;
  const BYTE* block = nullptr;
  if (!info || FAILED(info->GetData(&block)) || !block) return E_UNEXPECTED;
  *name = (letter == u'c' || letter == u'C') ? std::u16string(kInternalDriveName)
                                               : ReadInfoText(block, kDriveInfoVolumeNameOffset);
  return 0;
}

}  // namespace dab::engine
