/*
 * Packs entry and drive details into fixed byte blocks and hands them out through COM-style
 * interfaces. The constructors fill the blocks once; the getters then return pointers into them,
 * so a block may be read only while its object lives. CLinkEnum keeps plain EntryInfo values and
 * makes a CLinkEntry only as Next reaches each one.
 */
#include "handset/link_objects.h"

#include <span>

#include "platform/base/text.h"

namespace dab::handset {

namespace {

// Written byte by byte, low byte first, so `at` needs no alignment (the FILETIME starts at 6):
// 0x12345678 becomes 78 56 34 12.
void PutU32(std::span<BYTE> block, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) block[at + i] = static_cast<BYTE>(value >> (8 * i));
}

void PutU64(std::span<BYTE> block, std::size_t at, std::uint64_t value) {
  PutU32(block, at, static_cast<std::uint32_t>(value));
  PutU32(block, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// A NUL-terminated text of at most 259 units and its terminator.
void PutText(std::span<BYTE> block, std::size_t at, std::u16string_view text) {
  // No terminator is written: the blocks start zeroed, and stopping at 259 leaves the last unit of
  // the 260 at zero.
  const std::size_t units = std::min<std::size_t>(text.size(), 259);
  for (std::size_t i = 0; i < units; ++i) {
    block[at + 2 * i] = static_cast<BYTE>(text[i]);
    block[at + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
}

}  // namespace

CLinkEntry::CLinkEntry(EntryInfo info) : info_(std::move(info)) {
  PutU32(block_, kEntryInfoAttributesOffset, info_.attributes);
  PutU32(block_, kEntryInfoLastWriteOffset, info_.lastWrite.dwLowDateTime);
  PutU32(block_, kEntryInfoLastWriteOffset + 4, info_.lastWrite.dwHighDateTime);
  PutU64(block_, kEntryInfoSizeOffset, info_.size);
  PutText(block_, kEntryInfoNameOffset, info_.name);
  PutText(block_, kEntryInfoFileTypeOffset, info_.type);
}

HRESULT CLinkEntry::GetInfo(const BYTE** block) {
  if (!block) return E_POINTER;
  *block = block_.data();
  return S_OK;
}

HRESULT CLinkEntry::GetName(OLECHAR* name) {
  if (!name) return E_POINTER;
  text::CopyToBuffer(name, 260, info_.name);
  return S_OK;
}

HRESULT CLinkEntry::GetAttributes(DWORD* attributes) {
  if (!attributes) return E_POINTER;
  *attributes = info_.attributes;
  return S_OK;
}

HRESULT CLinkEntry::GetEntry(IDeviceLinkEntry** entry) {
  if (!entry) return E_POINTER;
  // The caller gets a reference of its own to this same object, to be released separately.
  AddRef();
  *entry = this;
  return S_OK;
}

HRESULT CLinkEnum::Next(ULONG count, IDeviceLinkEntry** entries, ULONG* fetched) {
  if (fetched) *fetched = 0;
  // Asking for nothing succeeds even with a null array, so this comes before the pointer check.
  if (count == 0) return S_OK;
  if (!entries) return E_POINTER;
  ULONG given = 0;
  while (given < count && position_ < entries_.size()) entries[given++] = new CLinkEntry(entries_[position_++]);
  // With 5 entries left and a count of 8, the last three slots become null and the answer is
  // S_FALSE.
  for (ULONG i = given; i < count; ++i) entries[i] = nullptr;
  if (fetched) *fetched = given;
  return given == count ? S_OK : S_FALSE;
}

HRESULT CLinkEnum::Reset() {
  position_ = 0;
  return S_OK;
}

CDriveInfo::CDriveInfo(char16_t drive, std::u16string_view volumeName) : block_(kDriveInfoBlockSize, 0) {
  block_[0] = static_cast<BYTE>(drive);
  PutText(block_, kDriveInfoVolumeNameOffset, volumeName);
}

HRESULT CDriveInfo::GetData(const BYTE** block) {
  if (!block) return E_POINTER;
  *block = block_.data();
  return S_OK;
}

}  // namespace dab::handset
