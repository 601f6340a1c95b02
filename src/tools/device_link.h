#pragma once
// The device link, created by class id through the COM runtime exactly as the engine creates it,
// and the handset's drive folders as the engine names them: "Internal" for drive C, the drive's
// volume name for any other.

#include <string>
#include <vector>

#include "interfaces/device_link.h"
#include "platform/base/com_ptr.h"

namespace dab::tools {

// The device link (CLSID_DeviceLink, in-process), or the HRESULT of its creation.
HRESULT CreateDeviceLink(ComPtr<IDeviceLink>* link);

struct HandsetDrive {
  char16_t letter = 0;
  std::u16string folderName;
};
// The handset's drives and their folder names; a device-link status when they cannot be listed.
LONG ReadHandsetDrives(IDeviceLink& link, std::vector<HandsetDrive>* drives);

}  // namespace dab::tools
