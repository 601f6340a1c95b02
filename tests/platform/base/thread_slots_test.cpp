#include "platform/base/thread_slots.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ThreadSlots, EachThreadHasItsOwnValueAndANewSlotStartsEmpty) {
  const DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int here = 1;
  ASSERT_TRUE(TlsSetValue(slot, &here));
  void* seenElsewhere = &here;
  std::thread([&] { seenElsewhere = TlsGetValue(slot); }).join();
  EXPECT_EQ(seenElsewhere, nullptr);
  EXPECT_EQ(TlsGetValue(slot), &here);

  ASSERT_TRUE(TlsFree(slot));
  EXPECT_FALSE(TlsFree(slot));
  EXPECT_FALSE(TlsSetValue(slot, &here));
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  // The same index handed out again reads as null, not as the value of its earlier life.
  const DWORD again = TlsAlloc();
  ASSERT_EQ(again, slot);
  EXPECT_EQ(TlsGetValue(again), nullptr);
  TlsFree(again);
}

}  // namespace
