// The COM layer on ole32 and oleaut32.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/base/bstr.h"
#include "platform/com/class_registration.h"
#include "platform/com/com_runtime.h"

namespace {

TEST(Win32Com, BstrsComeFromTheSystemAllocatorWithTheirLength) {
  // The system's layout: the length in bytes before the text, a NUL after it.
  BSTR text = SysAllocString(u"Internal");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 8u);
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - 4, 4);
  EXPECT_EQ(bytes, 16u);
  EXPECT_EQ(text[8], u'\0');
  SysFreeString(text);
}

TEST(Win32Com, CreationOfAnUnregisteredClassFailsWithTheReason) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  constexpr CLSID kNobody = dab::MakeGuid("{0BADC0DE-0000-4000-8000-0000DABAC0DE}");
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CoCreateInstance(kNobody, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_NE(dab::com::LastErrorText().find("{0BADC0DE-0000-4000-8000-0000DABAC0DE}"), std::string::npos);
  CLSID clsid{};
  EXPECT_TRUE(FAILED(CLSIDFromProgID(u"Nobody.Registered.This", &clsid)));
  CoUninitialize();
}

TEST(Win32Com, ALibraryRegistersItsShortPath) {
  static const int anchor = 0;
  const std::u16string path = dab::com::LibraryPathOf(&anchor);
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(path.ends_with(u".exe") || path.ends_with(u".EXE"));
  // The 8.3 form has no name part longer than eight characters.
  const std::u16string name = path.substr(path.rfind(u'\\') + 1);
  EXPECT_LE(name.find(u'.'), 8u);
}

}  // namespace
