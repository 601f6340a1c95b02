#pragma once
// The sizes a drive listing announced for its files, by HandsetPath::Key(): what the fetch
// expects of each file. A listing of a large drive holds many thousands, so the keys live in one
// arena that goes in one piece, not one allocation each.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

namespace dab::handset {

class ListedSizes {
 public:
  ListedSizes();
  ListedSizes(std::initializer_list<std::pair<std::u16string_view, std::uint32_t>> entries);
  ListedSizes(const ListedSizes& other);
  ListedSizes& operator=(const ListedSizes& other);
  ListedSizes(ListedSizes&& other) noexcept;
  ListedSizes& operator=(ListedSizes&& other) noexcept;
  ~ListedSizes();

  // The size of `key`, replacing one set before.
  void Set(std::u16string_view key, std::uint32_t size);
  // Nothing when the listing did not have the file.
  const std::uint32_t* Find(std::u16string_view key) const;
  std::size_t count(std::u16string_view key) const { return Find(key) ? 1 : 0; }
  std::size_t size() const;
  bool operator==(const ListedSizes& other) const;

 private:
  struct Store;
  std::unique_ptr<Store> store_;
};

}  // namespace dab::handset
