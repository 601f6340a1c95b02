/*
 * Lists a folder of the PC through the device link and lets its items be looked up by name.
 * Enumerate drops the former listing before it checks anything, so a call that returns an error
 * leaves the index empty. Pointers that Find gave out before such a call no longer hold.
 */
#include "engine/pc_folder_index.h"

#include <cstring>

#include "engine/pc_paths.h"
#include "platform/base/text.h"

namespace dab::engine {

bool PcItem::LastWriteTime(FILETIME* time) const {
  if (!item) return false;
  ComPtr<IDeviceLinkEntry> entry;
  // An item that gives no entry is asked itself. On false, time is left as it was.
  IDeviceLinkEntry* source = SUCCEEDED(item->GetEntry(entry.Put())) && entry ? entry.Get() : item.Get();
  const BYTE* block = nullptr;
  if (FAILED(source->GetInfo(&block)) || !block) return false;
  std::memcpy(time, block + kEntryInfoLastWriteOffset, sizeof *time);
  return true;
}

LONG PcFolderIndex::Enumerate(IDeviceLink* link, std::u16string_view pattern) {
  items_.clear();
  firstByName_.clear();
  if (!link) return E_UNEXPECTED;
  if (pattern.size() > kMaxPathLength) return ERROR_FILENAME_EXCED_RANGE;
  LocatedPath located{LocationPc, {}};
  text::CopyToBuffer(located.path, std::size(located.path), pattern);
  ComPtr<IDeviceLinkEnum> items;
  WORD count = 0;  // 16 bits only: the end of the enumeration is what counts
  if (LONG status = link->EnumerateDirectory(&located, items.Put(), &count); status != 0) return status;
  if (!items) return E_UNEXPECTED;
  while (true) {
    ComPtr<IDeviceLinkEntry> item;
    ULONG fetched = 0;
    if (FAILED(items->Next(1, item.Put(), &fetched)) || fetched == 0 || !item) break;
    OLECHAR name[261] = {};
    item->GetName(name);
    PcItem pc{NormalizedTabs(std::u16string_view(name, text::BoundedLength(name, 260))), 0, item};
    item->GetAttributes(&pc.attributes);
    // The index is taken before push_back, so it is the item's own position. Of two names that
    // fold alike, the first listed stays the one Find returns.
    firstByName_.try_emplace(text::FoldName(pc.name), items_.size());
    items_.push_back(std::move(pc));
  }
  return 0;
}

const PcItem* PcFolderIndex::Find(std::u16string_view name) const {
  auto found = firstByName_.find(text::FoldName(name));
  return found == firstByName_.end() ? nullptr : &items_[found->second];
}

}  // namespace dab::engine
