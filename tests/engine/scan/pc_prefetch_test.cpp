// PC folders enumerated ahead of the drive's listing: in the order the scan comes to them, up to
// a number of entries, each handed over once, whatever the case the scan spells it in.

#include <gtest/gtest.h>

#include "engine/fakes/fake_device_link.h"
#include "engine/scan/pc_prefetch.h"

namespace dab::engine::testing {
namespace {

class PcPrefetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_->AddPcFolder(u"D:\\Root");
    link_->AddPcFolder(u"D:\\Root\\a");
    link_->AddPcFolder(u"D:\\Root\\a\\deep");
    link_->AddPcFile(u"D:\\Root\\a\\deep\\f.txt", FILETIME{7, 0}, 3);
    link_->AddPcFolder(u"D:\\Root\\b");
    link_->AddPcFile(u"D:\\Root\\b\\g.txt", FILETIME{9, 0}, 5);
    link_->AddPcFile(u"D:\\Root\\top.txt", FILETIME{1, 0}, 1);
  }
  ComPtr<FakeDeviceLink> link_ = ComPtr<FakeDeviceLink>::Adopt(new FakeDeviceLink);
};

TEST_F(PcPrefetchTest, EveryFolderBelowIsKeptOnceWithItsFacts) {
  PcPrefetch prefetch;
  prefetch.Enumerate(link_.Get(), u"D:\\Root", 1000);
  EXPECT_EQ(link_->enumerations, 4);
  std::optional<PcFolderIndex> b = prefetch.Take(u"d:\\ROOT\\B\\*.*");
  ASSERT_TRUE(b.has_value()) << "found without regard to case";
  const PcItem* g = b->FindFolded(u"G.TXT");
  ASSERT_NE(g, nullptr);
  FILETIME time{};
  std::uint64_t size = 0;
  ASSERT_TRUE(g->CopyFacts(&time, &size));
  EXPECT_EQ(time.dwLowDateTime, 9u);
  EXPECT_EQ(size, 5u);
  EXPECT_FALSE(prefetch.Take(u"D:\\Root\\b\\*.*").has_value()) << "handed over once";
  EXPECT_TRUE(prefetch.Take(u"D:\\Root\\a\\deep\\*.*").has_value());
}

// The walk stops once its entries are kept: the rest is for the scan to enumerate.
TEST_F(PcPrefetchTest, TheWalkStopsAtItsNumberOfEntries) {
  PcPrefetch prefetch;
  prefetch.Enumerate(link_.Get(), u"D:\\Root", 3);  // the root's three entries
  EXPECT_EQ(link_->enumerations, 1);
  EXPECT_TRUE(prefetch.Take(u"D:\\Root\\*.*").has_value());
  EXPECT_FALSE(prefetch.Take(u"D:\\Root\\a\\*.*").has_value());

  PcPrefetch none;
  none.Enumerate(link_.Get(), u"D:\\Missing", 1000);
  EXPECT_FALSE(none.Take(u"D:\\Missing\\*.*").has_value());
}

}  // namespace
}  // namespace dab::engine::testing
