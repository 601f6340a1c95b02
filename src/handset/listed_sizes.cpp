#include "handset/listed_sizes.h"

#include <algorithm>
#include <memory_resource>
#include <unordered_map>

namespace dab::handset {

struct ListedSizes::Store {
  // Keys are views of texts kept in the arena, and the map's nodes come from it too.
  std::pmr::monotonic_buffer_resource arena{64 * 1024};
  std::pmr::unordered_map<std::u16string_view, std::uint32_t> sizes{&arena};
};

ListedSizes::ListedSizes() = default;

ListedSizes::ListedSizes(std::initializer_list<std::pair<std::u16string_view, std::uint32_t>> entries) {
  for (const auto& [key, size] : entries) Set(key, size);
}

ListedSizes::ListedSizes(const ListedSizes& other) { *this = other; }

ListedSizes& ListedSizes::operator=(const ListedSizes& other) {
  if (this == &other) return *this;
  store_.reset();
  if (other.store_) {
    for (const auto& [key, size] : other.store_->sizes) Set(key, size);
  }
  return *this;
}

ListedSizes::ListedSizes(ListedSizes&& other) noexcept = default;
ListedSizes& ListedSizes::operator=(ListedSizes&& other) noexcept = default;
ListedSizes::~ListedSizes() = default;

void ListedSizes::Set(std::u16string_view key, std::uint32_t size) {
  if (!store_) store_ = std::make_unique<Store>();
  // Copied first, so that a new key (nearly every one) is looked up once; a key set twice (two
  // host names of one handset name) leaves its second copy unused in the arena.
  auto* text = static_cast<char16_t*>(store_->arena.allocate(std::max<std::size_t>(key.size(), 1) * sizeof(char16_t),
                                                             alignof(char16_t)));
  std::copy(key.begin(), key.end(), text);
  store_->sizes.insert_or_assign(std::u16string_view(text, key.size()), size);
}

const std::uint32_t* ListedSizes::Find(std::u16string_view key) const {
  if (!store_) return nullptr;
  const auto found = store_->sizes.find(key);
  return found == store_->sizes.end() ? nullptr : &found->second;
}

std::size_t ListedSizes::size() const { return store_ ? store_->sizes.size() : 0; }

bool ListedSizes::operator==(const ListedSizes& other) const {
  if (size() != other.size()) return false;
  if (!store_) return true;
  return std::all_of(store_->sizes.begin(), store_->sizes.end(), [&](const auto& entry) {
    const std::uint32_t* size = other.Find(entry.first);
    return size && *size == entry.second;
  });
}

}  // namespace dab::handset
