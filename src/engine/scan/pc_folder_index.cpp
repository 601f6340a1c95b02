/*
 * Reads a PC folder through the device link into plain records and indexes them by case-folded
 * name. Enumerate replaces the whole content, and FindFolded then answers from memory without
 * touching the device link. The index keys are views into the stored records, so the records must
 * not be changed or reallocated once it is built.
 */
#include "engine/scan/pc_folder_index.h"

#include <cstring>

#include "engine/core/pc_paths.h"
#include "platform/base/text.h"

namespace dab::engine {

bool PcItem::LastWriteTime(FILETIME* time) const {
  std::uint64_t size = 0;
  return CopyFacts(time, &size);
}

// Both outputs stay untouched when it returns false, so callers must check the result before using
// them.
bool PcItem::CopyFacts(FILETIME* time, std::uint64_t* size) const {
  if (!hasFacts) return false;
  *time = lastWrite;
  *size = this->size;
  return true;
}

namespace {

// The last-write time and size of an enumerated item's information block.
void TakeFacts(IDeviceLinkEntry* item, PcItem* pc) {
  // Prefers the inner entry and falls back to the item itself. `entry` stays in scope until the
  // block has been copied, since the block is obtained from that object.
  ComPtr<IDeviceLinkEntry> entry;
  IDeviceLinkEntry* source = SUCCEEDED(item->GetEntry(entry.Put())) && entry ? entry.Get() : item;
  const BYTE* block = nullptr;
  if (FAILED(source->GetInfo(&block)) || !block) return;
  // Copying bytes avoids any assumption about the alignment of the fields inside the block.
  std::memcpy(&pc->lastWrite, block + kEntryInfoLastWriteOffset, sizeof pc->lastWrite);
  std::memcpy(&pc->size, block + kEntryInfoSizeOffset, sizeof pc->size);
  pc->hasFacts = true;
}

}  // namespace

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
    // One element more than the 260 characters that are read, zeroed beforehand, so a name is
    // bounded even without a terminator.
    OLECHAR name[261] = {};
    item->GetName(name);
    PcItem pc;
    pc.name = NormalizedTabs(std::u16string_view(name, text::BoundedLength(name, 260)));
    pc.folded = text::FoldName(pc.name);
    item->GetAttributes(&pc.attributes);
    TakeFacts(item.Get(), &pc);
    items_.push_back(std::move(pc));
  }
  // Built once the items stay where they are: the keys are views of their folded names.
  firstByName_.reserve(items_.size());
  // try_emplace keeps the first of equal names: with "A.txt" at 0 and "a.TXT" at 3, the lookup
  // gives 0. Moving the whole index keeps the views valid, because a moved vector hands over its
  // elements in place.
  for (std::size_t i = 0; i < items_.size(); ++i) firstByName_.try_emplace(items_[i].folded, i);
  return 0;
}

// The caller must pass a name folded as text::FoldName does. The pointer is good until the next
// Enumerate or the end of the index.
const PcItem* PcFolderIndex::FindFolded(std::u16string_view folded) const {
  auto found = firstByName_.find(folded);
  return found == firstByName_.end() ? nullptr : &items_[found->second];
}

}  // namespace dab::engine
