/*
 * Enumerates a PC folder tree ahead of use, depth first and within a budget of entries, and hands
 * each kept folder out once by its case-folded pattern.
 */
#include "engine/scan/pc_prefetch.h"

#include <utility>

#include "engine/core/pc_paths.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::engine {

void PcPrefetch::Enumerate(IDeviceLink* link, const std::u16string& folder, std::size_t entries) {
  left_ = entries;
  if (link != nullptr) Walk(link, folder);
}

void PcPrefetch::Walk(IDeviceLink* link, const std::u16string& folder) {
  if (left_ == 0) return;
  std::u16string pattern = JoinPath(folder, u"*.*");
  PcFolderIndex index;
  if (index.Enumerate(link, pattern, PcAttributes::kKinds) != 0) return;
  // The budget stops at zero and never wraps: 100 left and 30 items leave 70, while 120 items
  // leave 0, with that folder still kept whole.
  left_ = index.Items().size() >= left_ ? 0 : left_ - index.Items().size();
  // This reference survives the recursive inserts, because unordered_map never moves its elements.
  const PcFolderIndex& kept = kept_.emplace(text::FoldName(pattern), std::move(index)).first->second;
  for (const PcItem& item : kept.Items()) {
    if (left_ == 0) return;
    if (item.IsFolder() && !item.IsLink() && files::NamesOneEntry(item.name)) Walk(link, JoinPath(folder, item.name));
  }
}

std::optional<PcFolderIndex> PcPrefetch::Take(const std::u16string& pattern) {
  auto found = kept_.find(text::FoldName(pattern));
  if (found == kept_.end()) return std::nullopt;
  std::optional<PcFolderIndex> index(std::move(found->second));
  kept_.erase(found);
  return index;
}

}  // namespace dab::engine
