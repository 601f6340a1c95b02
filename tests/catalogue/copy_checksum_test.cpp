// The checksum a record keeps of its copy, summed as the engine writes a file and again from the
// disk.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "catalogue/copy_checksum.h"

namespace dab::catalogue {
namespace {

TEST(ChecksumTest, SumsUnsignedBytesWrapping) {
  RecordChecksum sum;
  std::string_view abc = "abc";
  sum.Add({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()});
  EXPECT_EQ(sum.Value(), 294u);
  const std::uint8_t high[] = {0xFF, 0xFF};
  sum.Add(high);
  EXPECT_EQ(sum.Value(), 294u + 510u) << "bytes are unsigned";
  sum.Reset();
  EXPECT_EQ(sum.Value(), 0u);
}

// Long runs are summed many bytes at a time: every length and starting offset must give the sum
// byte by byte would, wrapping included.
TEST(ChecksumTest, LongAndUnalignedRunsSumAsSingleBytes) {
  std::vector<std::uint8_t> bytes(70'000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  struct Case {
    std::size_t offset, length;
  };
  for (const Case c : {Case{0, 15}, Case{1, 16}, Case{3, 17}, Case{7, 4096}, Case{0, 70'000}, Case{13, 69'987}}) {
    std::uint32_t expected = 0;
    for (std::size_t i = c.offset; i < c.offset + c.length; ++i) expected += bytes[i];
    RecordChecksum sum;
    sum.Add(std::span<const std::uint8_t>(bytes.data() + c.offset, c.length));
    EXPECT_EQ(sum.Value(), expected) << "offset " << c.offset << ", length " << c.length;
  }
  // 2^32 / 255 bytes of 0xFF and more: the sum wraps.
  const std::vector<std::uint8_t> high(17'000'000, 0xFF);
  RecordChecksum sum;
  sum.Add(high);
  EXPECT_EQ(sum.Value(), static_cast<std::uint32_t>(17'000'000ull * 255u));
}

}  // namespace
}  // namespace dab::catalogue
