/*
 * Exercises the GUID parser and formatter, the length-counted string and the base class for COM
 * objects. The object test builds a class with two interfaces and follows it from creation to its
 * last release. It watches a flag that the destructor sets and the module's lock count, which has
 * to come back to where it began.
 */
#include <gtest/gtest.h>

#include "platform/base/bstr.h"
#include "platform/base/com_object.h"
#include "platform/base/com_ptr.h"
#include "platform/base/guid.h"

namespace dab {
namespace {

TEST(Guid, ParsesAndFormatsTheBracedForm) {
  constexpr GUID engine = MakeGuid("{DA10003F-B417-4DBE-A13A-AB798F48E4FD}");
  EXPECT_EQ(engine.Data1, 0xDA10003Fu);
  // Data4 keeps the byte order of the text, so its last byte is the last pair of digits, FD.
  EXPECT_EQ(engine.Data4[7], 0xFD);
  EXPECT_EQ(FormatGuid(engine), u"{DA10003F-B417-4DBE-A13A-AB798F48E4FD}");
  EXPECT_EQ(ParseGuid(u"{da10003f-b417-4dbe-a13a-ab798f48e4fd}"), engine);
  // Each text breaks one rule: empty, no braces, a G among the hex digits, a plus in place of a
  // hyphen, and a character after the closing brace.
  for (const char* bad : {"", "DA10003F-B417-4DBE-A13A-AB798F48E4FD", "{DA10003F-B417-4DBE-A13A-AB798F48E4FG}",
                          "{DA10003F+B417-4DBE-A13A-AB798F48E4FD}", "{DA10003F-B417-4DBE-A13A-AB798F48E4FD}x"})
    EXPECT_FALSE(ParseGuid(std::string_view(bad))) << bad;
}

TEST(Bstr, CarriesItsLengthAndANul) {
  // The length is passed because a scan for the terminator would stop after "ab"; the embedded NUL
  // counts as one of the four units.
  BSTR s = SysAllocStringLen(u"ab\0c", 4);
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(s[4], 0);
  SysFreeString(s);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  Bstr owned(u"text");
  EXPECT_EQ(owned.View(), u"text");
}

struct IFirst : IUnknown {
  static constexpr IID kIid = MakeGuid("{11111111-0000-0000-0000-000000000001}");
  virtual int First() = 0;
};
struct ISecond : IUnknown {
  static constexpr IID kIid = MakeGuid("{11111111-0000-0000-0000-000000000002}");
  virtual int Second() = 0;
};

class CBoth final : public ComObject<IFirst, ISecond> {
 public:
  explicit CBoth(bool* destroyed) : destroyed_(destroyed) {}
  ~CBoth() override { *destroyed_ = true; }
  int First() override { return 1; }
  int Second() override { return 2; }

 private:
  bool* destroyed_;
};

TEST(ComObject, AnswersItsInterfacesCountsAndDeletesOnLastRelease) {
  bool destroyed = false;
  const long locksBefore = ModuleLockCount();
  auto* object = new CBoth(&destroyed);
  EXPECT_EQ(ModuleLockCount(), locksBefore + 1);
  {
    // Adopt takes over the reference the object was created with, so the raw pointer needs no
    // Release.
    auto first = ComPtr<IFirst>::Adopt(object);
    ComPtr<ISecond> second;
    ASSERT_EQ(first.As(&second), S_OK);
    EXPECT_EQ(second->Second(), 2);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(second.As(&unknown), S_OK);
    // IUnknown is the same pointer whichever interface it is asked through (COM identity).
    ComPtr<IUnknown> again;
    ASSERT_EQ(first.As(&again), S_OK);
    EXPECT_EQ(unknown.Get(), again.Get());
    // Starting from a non-null value shows that the failed query itself clears the pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(first->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(ModuleLockCount(), locksBefore);
}

}  // namespace
}  // namespace dab
