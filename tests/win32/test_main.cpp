// The main of the test programs of the Windows build: as every Windows program that uses COM,
// the main thread enters a single-threaded apartment before anything else.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/com/com_runtime.h"

int main(int argc, char** argv) {
  const HRESULT apartment = CoInitialize(nullptr);
  ::testing::InitGoogleMock(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (SUCCEEDED(apartment)) CoUninitialize();
  return result;
}
