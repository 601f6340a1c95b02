#pragma once
// The sizes a drive listing announced for its files, by HandsetPath::Key(): what the fetch
// expects of each file. A listing of a large drive holds a million or more, so a key is kept as
// a 64-bit digest of its text beside its size (12 bytes a file), not as the text. Two keys of one
// drive of a million files share a digest with a chance of about n^2 / 2^65, one in 37 million
// drives, and that would only make the fetch expect the other file's size.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace dab::handset {

class ListedSizes {
 public:
  ListedSizes() = default;
  ListedSizes(std::initializer_list<std::pair<std::u16string_view, std::uint32_t>> entries);

  // The size of `key`, replacing one set before.
  void Set(std::u16string_view key, std::uint32_t size);
  // Nothing when the listing did not have the file.
  const std::uint32_t* Find(std::u16string_view key) const;
  std::size_t count(std::u16string_view key) const { return Find(key) ? 1 : 0; }
  std::size_t size() const;
  bool operator==(const ListedSizes& other) const;
  // Sorts by digest, the last one set of a digest kept; a look-up does it first when it is not
  // done, so a listing is settled before the fetches of other threads look in it.
  void Settle() const;

 private:
  // 4-byte aligned, so that an entry takes 12 bytes.
  struct Entry {
    std::uint32_t digestLow;
    std::uint32_t digestHigh;
    std::uint32_t size;
    std::uint64_t Digest() const { return (std::uint64_t{digestHigh} << 32) | digestLow; }
  };
  mutable std::vector<Entry> entries_;
  mutable bool settled_ = true;
};

}  // namespace dab::handset
