/*
 * Enumerates one PC folder through the device link and keeps a small record of each entry, with a
 * name index over them. Enumerate fills everything and must succeed before lookups find anything.
 * When it took only the kind bits, WholeAttributes goes back to the device link for a single
 * entry, using the folder path and original names saved during the enumeration.
 */
#include "engine/scan/pc_folder_index.h"

#include <cstring>

#include "engine/core/pc_paths.h"
#include "interfaces/pc_kind_listing.h"
#include "platform/base/text.h"

namespace dab::engine {

bool PcItem::LastWriteTime(FILETIME* time) const {
  std::uint64_t size = 0;
  return CopyFacts(time, &size);
}

// Leaves both outputs untouched when it returns false.
bool PcItem::CopyFacts(FILETIME* time, std::uint64_t* size) const {
  if (!hasFacts) return false;
  *time = lastWrite;
  *size = this->size;
  return true;
}

namespace {

// The last-write time and size of an enumerated item's information block.
void TakeFacts(IDeviceLinkEntry* item, PcItem* pc) {
  ComPtr<IDeviceLinkEntry> entry;
  // The inner entry is preferred, and the enumerated item itself serves when there is none.
  IDeviceLinkEntry* source = SUCCEEDED(item->GetEntry(entry.Put())) && entry ? entry.Get() : item;
  const BYTE* block = nullptr;
  if (FAILED(source->GetInfo(&block)) || !block) return;
  std::memcpy(&pc->lastWrite, block + kEntryInfoLastWriteOffset, sizeof pc->lastWrite);
  std::memcpy(&pc->size, block + kEntryInfoSizeOffset, sizeof pc->size);
  pc->hasFacts = true;
}

}  // namespace

LONG PcFolderIndex::Enumerate(IDeviceLink* link, std::u16string_view pattern, PcAttributes attributes) {
  // The old content goes before any check, so a failed call leaves an empty index and not the
  // previous folder's entries.
  items_.clear();
  firstByName_.clear();
  listedNames_.clear();
  folder_.assign(pattern.substr(0, pattern.rfind(u'\\') + 1));
  if (!link) return E_UNEXPECTED;
  if (pattern.size() > kMaxPathLength) return ERROR_FILENAME_EXCED_RANGE;
  LocatedPath located{LocationPc, {}};
  text::CopyToBuffer(located.path, std::size(located.path), pattern);
  ComPtr<IDeviceLinkEnum> items;
  WORD count = 0;  // 16 bits only: the end of the enumeration is what counts
  ComPtr<IPcKindListing> kinds;
  // A device link without this interface is no error; the plain enumeration then gives whole
  // attributes.
  if (attributes == PcAttributes::kKinds && FAILED(link->QueryInterface(IID_IPcKindListing, kinds.PutVoid())))
    kinds.Reset();
  const LONG status = kinds ? kinds->EnumerateKinds(&located, items.Put(), &count)
                            : link->EnumerateDirectory(&located, items.Put(), &count);
  if (status != 0) return status;
  if (!items) return E_UNEXPECTED;
  while (true) {
    ComPtr<IDeviceLinkEntry> item;
    ULONG fetched = 0;
    if (FAILED(items->Next(1, item.Put(), &fetched)) || fetched == 0 || !item) break;
    OLECHAR name[261] = {};
    item->GetName(name);
    PcItem pc;
    const std::u16string_view listed(name, text::BoundedLength(name, 260));
    pc.name = NormalizedTabs(listed);
    // The key is the position the item is about to take, so this must run before the push_back.
    if (pc.name != listed) listedNames_.emplace(items_.size(), listed);
    pc.folded = text::FoldName(pc.name);
    item->GetAttributes(&pc.attributes);
    pc.wholeAttributes = !kinds;
    TakeFacts(item.Get(), &pc);
    items_.push_back(std::move(pc));
  }
  // Built once the items stay where they are: the keys are views of their folded names.
  firstByName_.reserve(items_.size());
  // try_emplace keeps the first of two names that fold alike: with "A.txt" at 0 and "a.txt" at 1,
  // the name leads to 0. Moving the index keeps the vector's storage and so these views, whereas a
  // copy would leave them pointing into the source.
  for (std::size_t i = 0; i < items_.size(); ++i) firstByName_.try_emplace(items_[i].folded, i);
  return 0;
}

DWORD PcFolderIndex::WholeAttributes(IDeviceLink* link, const PcItem& item) const {
  if (item.wholeAttributes || !link) return item.attributes;
  // The position comes from the item's address, so `item` must be an element of items_ itself and
  // not a copy.
  const auto listed = listedNames_.find(static_cast<std::size_t>(&item - items_.data()));
  const std::u16string path = folder_ + (listed == listedNames_.end() ? item.name : listed->second);
  if (path.size() > kMaxPathLength) return item.attributes;
  LocatedPath located{LocationPc, {}};
  text::CopyToBuffer(located.path, std::size(located.path), path);
  ComPtr<IDeviceLinkEntry> entry;
  DWORD attributes = 0;
  if (link->OpenEntry(&located, entry.Put()) != 0 || !entry || FAILED(entry->GetAttributes(&attributes)))
    return item.attributes;
  return attributes;
}

const PcItem* PcFolderIndex::FindFolded(std::u16string_view folded) const {
  auto found = firstByName_.find(folded);
  return found == firstByName_.end() ? nullptr : &items_[found->second];
}

}  // namespace dab::engine
