/*
 * Checks that CoInitialize and CoUninitialize are counted for each thread separately, and that a
 * surplus CoUninitialize does not push the count below zero.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/com_runtime.h"

namespace {

TEST(Apartment, FirstInitializationOfAThreadIsSOkLaterOnesSFalseUntilPaired) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  // Each thread has its own apartment.
  HRESULT other = E_FAIL;
  std::thread([&] {
    other = CoInitialize(nullptr);
    CoUninitialize();
  }).join();
  EXPECT_EQ(other, S_OK);
  CoUninitialize();
  // Two calls less one pairing leave a count of 1; this call makes it 2, hence the two pairings
  // that follow.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE) << "one pairing left";
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK) << "all paired: the thread starts afresh";
  CoUninitialize();
  CoUninitialize();  // one too many is ignored
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

}  // namespace
