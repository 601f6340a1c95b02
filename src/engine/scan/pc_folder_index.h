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
  DWORD attributes = 0;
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

class PcFolderIndex {
 public:
  PcFolderIndex() = default;
  PcFolderIndex(PcFolderIndex&&) = default;
  PcFolderIndex& operator=(PcFolderIndex&&) = default;

  // Enumerates `pattern` (a PC folder and "\*.*"); the device link's status, 0 when enumerated.
  LONG Enumerate(IDeviceLink* link, std::u16string_view pattern);

  // The first entry, in enumeration order, whose folded name is `folded`; null if none.
  const PcItem* FindFolded(std::u16string_view folded) const;
  const std::vector<PcItem>& Items() const { return items_; }

 private:
  std::vector<PcItem> items_;
  std::unordered_map<std::u16string_view, std::size_t> firstByName_;  // PcItem::folded → index
};

}  // namespace dab::engine
