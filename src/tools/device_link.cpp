/*
 * Creates the device link and reads the handset's drives through it, asking for each drive's
 * information block to learn its folder name.
 */
#include "tools/device_link.h"

#include "platform/com/com_runtime.h"

namespace dab::tools {
namespace {

constexpr std::u16string_view kInternalDriveName = u"Internal";

}  // namespace

HRESULT CreateDeviceLink(ComPtr<IDeviceLink>* link) {
  return CoCreateInstance(CLSID_DeviceLink, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceLink, link->PutVoid());
}

LONG ReadHandsetDrives(IDeviceLink& link, std::vector<HandsetDrive>* drives) {
  drives->clear();
  LocatedPath device{LocationDevice, {}};
  OLECHAR buffer[261] = {};
  if (LONG status = link.GetDriveList(&device, buffer, 260)) return status;
  // The buffer holds names one after another, each ended by a zero, with an empty name closing the
  // list: c, 0, d, 0, 0 gives the drives c and d.
  for (const OLECHAR* name = buffer; *name != u'\0'; name += std::char_traits<char16_t>::length(name) + 1) {
    HandsetDrive drive{name[0], {}};
    LocatedPath path{LocationDevice, {drive.letter}};
    ComPtr<IDriveInfo> info;
    // A failure here leaves the drives read so far in the list, so it is complete only when 0 is
    // returned.
    if (LONG status = link.GetDriveInfo(&path, info.Put())) return status;
    const BYTE* block = nullptr;
    if (!info || FAILED(info->GetData(&block)) || block == nullptr) return E_UNEXPECTED;
    const bool internal = drive.letter == u'c' || drive.letter == u'C';
    drive.folderName =
        internal ? std::u16string(kInternalDriveName) : ReadInfoText(block, kDriveInfoVolumeNameOffset);
    drives->push_back(std::move(drive));
  }
  return 0;
}

}  // namespace dab::tools
