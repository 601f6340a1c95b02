#include "handset/listed_sizes.h"

#include <algorithm>

#include "platform/base/text.h"

namespace dab::handset {
namespace {

std::uint64_t DigestOf(std::u16string_view key) { return text::Digest64(key); }

}  // namespace

ListedSizes::ListedSizes(std::initializer_list<std::pair<std::u16string_view, std::uint32_t>> entries) {
  for (const auto& [key, size] : entries) Set(key, size);
}

void ListedSizes::Set(std::u16string_view key, std::uint32_t size) {
  const std::uint64_t digest = DigestOf(key);
  entries_.push_back({static_cast<std::uint32_t>(digest), static_cast<std::uint32_t>(digest >> 32), size});
  settled_ = false;
}

void ListedSizes::Settle() const {
  if (settled_) return;
  // Stable, so that of two entries of one key the one set last comes last, and stays.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.Digest() < b.Digest(); });
  auto kept = entries_.begin();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (std::next(it) != entries_.end() && std::next(it)->Digest() == it->Digest()) continue;
    *kept++ = *it;
  }
  entries_.erase(kept, entries_.end());
  entries_.shrink_to_fit();
  settled_ = true;
}

const std::uint32_t* ListedSizes::Find(std::u16string_view key) const {
  Settle();
  const std::uint64_t digest = DigestOf(key);
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), digest,
                                      [](const Entry& entry, std::uint64_t value) { return entry.Digest() < value; });
  return found == entries_.end() || found->Digest() != digest ? nullptr : &found->size;
}

std::size_t ListedSizes::size() const {
  Settle();
  return entries_.size();
}

bool ListedSizes::operator==(const ListedSizes& other) const {
  Settle();
  other.Settle();
  return std::equal(entries_.begin(), entries_.end(), other.entries_.begin(), other.entries_.end(),
                    [](const Entry& a, const Entry& b) { return a.Digest() == b.Digest() && a.size == b.size; });
}

}  // namespace dab::handset
