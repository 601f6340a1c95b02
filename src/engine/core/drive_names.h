#pragma once
// A drive's folder name, as the engine names the drive's folder below Backup and its settings
// key: "Internal" for drive c (either case), the handset's volume name for any other drive.

#include <string>

#include "interfaces/device_link.h"

namespace dab::engine {

inline constexpr char16_t kInternalDriveName[] = u"Internal";

// The device link's status of GetDriveInfo; E_UNEXPECTED when there is no device link, or when
// it gives no information object or no data block. The name is read even for drive c, so that
// a drive the handset does not have fails in the same way.
LONG ReadDriveName(IDeviceLink* link, char16_t letter, std::u16string* name);

}  // namespace dab::engine
