#pragma once
// The entries of one PC folder, enumerated once through the device link, with an index that
// finds the first entry of a name (compared without regard to case) in constant time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interfaces/device_link.h"
#include "platform/base/com_ptr.h"
#include "platform/time/filetime.h"

namespace dab::engine {

// One entry as enumerated: what the scan needs of it, taken from the device link's item, which
// is let go (an index of a large folder keeps only this).
struct PcItem {
  std::u16string name;    // TABs already spaces
  std::u16string folded;  // the name as names compare without regard to case
  // The whole attributes, or (wholeAttributes false) only those IPcKindListing gives: the folder
  // and link bits tell the entry's kind either way.
  DWORD attributes = 0;
  bool wholeAttributes = true;
  bool hasFacts = false;  // the item had an information block
  FILETIME lastWrite{};
  std::uint64_t size = 0;

  bool IsFolder() const { return (attributes & 0x10) != 0; }
  bool IsLink() const { return (attributes & 0x400) != 0; }
  // The item's last-write time from its information block; false when the device link gave none.
  bool LastWriteTime(FILETIME* time) const;
  // The last-write time and the size from the information block; false when there was none.
  bool CopyFacts(FILETIME* time, std::uint64_t* size) const;
};

// What an enumeration reads of each entry's attributes: all of them, or (where the device link
// offers IPcKindListing) only the bits that tell its kind, for a walk that compares times and
// sizes and asks for the whole attributes of the few entries it lists.
enum class PcAttributes { kWhole, kKinds };

class PcFolderIndex {
 public:
  PcFolderIndex() = default;
  PcFolderIndex(PcFolderIndex&&) = default;
  PcFolderIndex& operator=(PcFolderIndex&&) = default;

  // Enumerates `pattern` (a PC folder and "\*.*"); the device link's status, 0 when enumerated.
  LONG Enumerate(IDeviceLink* link, std::u16string_view pattern, PcAttributes attributes = PcAttributes::kWhole);

  // The whole attributes of `item`, one of Items(): asked of the device link (OpenEntry) when the
  // enumeration left some out; the enumerated ones when the entry can no longer be opened.
  DWORD WholeAttributes(IDeviceLink* link, const PcItem& item) const;

  // The first entry, in enumeration order, whose folded name is `folded`; null if none.
  const PcItem* FindFolded(std::u16string_view folded) const;
  const std::vector<PcItem>& Items() const { return items_; }

 private:
  std::u16string folder_;  // the PC folder enumerated, with its backslash
  std::vector<PcItem> items_;
  // The names as enumerated of the few items whose names held a TAB: an item's PC path.
  std::unordered_map<std::size_t, std::u16string> listedNames_;
  std::unordered_map<std::u16string_view, std::size_t> firstByName_;  // PcItem::folded → index
};

}  // namespace dab::engine
