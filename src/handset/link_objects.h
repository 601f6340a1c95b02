#pragma once
// The objects the device link hands out.
//
// Entry information block (kEntryInfoBlockSize bytes, all little-endian):
//   0   attributes (32-bit)
//   6   last-write time (FILETIME)
//   14  size (64-bit; 0 for folders)
//   58  name (UTF-16, NUL-terminated, 260 units)
//   578 file-type text (UTF-16, NUL-terminated, 260 units; empty on the PC side)
// Drive information block (kDriveInfoBlockSize bytes):
//   0    drive letter (UTF-16)
//   1076 volume name (UTF-16, NUL-terminated, 260 units)

#include <array>
#include <vector>

#include "handset/handset_folder.h"
#include "interfaces/device_link.h"
#include "platform/base/com_object.h"

namespace dab::handset {

inline constexpr std::size_t kEntryInfoAttributesOffset = 0;
inline constexpr std::size_t kEntryInfoNameOffset = 58;

class CLinkEntry final : public ComObject<IDeviceLinkEntry> {
 public:
  explicit CLinkEntry(EntryInfo info);

  HRESULT DAB_COM_CALL GetInfo(const BYTE** block) override;
  HRESULT DAB_COM_CALL GetName(OLECHAR* name) override;
  HRESULT DAB_COM_CALL Reserved5() override { return E_NOTIMPL; }
  HRESULT DAB_COM_CALL GetAttributes(DWORD* attributes) override;
  HRESULT DAB_COM_CALL GetEntry(IDeviceLinkEntry** entry) override;

 private:
  EntryInfo info_;
  std::array<BYTE, kEntryInfoBlockSize> block_{};  // within the object: a listing makes thousands
};

class CLinkEnum final : public ComObject<IDeviceLinkEnum> {
 public:
  explicit CLinkEnum(std::vector<EntryInfo> entries) : entries_(std::move(entries)) {}

  // Hands out up to `count` entries into the array `entries`; S_FALSE when fewer were left.
  HRESULT DAB_COM_CALL Next(ULONG count, IDeviceLinkEntry** entries, ULONG* fetched) override;
  HRESULT DAB_COM_CALL Reserved4() override { return E_NOTIMPL; }
  HRESULT DAB_COM_CALL Reset() override;

 private:
  std::vector<EntryInfo> entries_;
  std::size_t position_ = 0;
};

class CDriveInfo final : public ComObject<IDriveInfo> {
 public:
  CDriveInfo(char16_t drive, std::u16string_view volumeName);
  HRESULT DAB_COM_CALL GetData(const BYTE** block) override;

 private:
  std::vector<BYTE> block_;
};

}  // namespace dab::handset
