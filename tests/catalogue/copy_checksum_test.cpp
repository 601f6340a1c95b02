// The checksum a record keeps of its copy, summed as the engine writes a file and again from the
// disk.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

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

}  // namespace
}  // namespace dab::catalogue
