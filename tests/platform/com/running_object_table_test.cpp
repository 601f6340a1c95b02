/*
 * Checks class monikers and the process-wide running object table that uses them as names. A probe
 * object sets a flag when it is destroyed, which shows when the table takes and gives back its
 * reference. The table outlives a single test, so the tests revoke what they register; a leftover
 * entry under the shared name would change later answers.
 */
#include <gtest/gtest.h>

#include "platform/base/com_object.h"
#include "platform/com/com_runtime.h"

namespace dab {
namespace {

struct IProbe : IUnknown {
  static constexpr IID kIid = MakeGuid("{7E573001-0000-4000-8000-00000000C0DE}");
};

class CProbe final : public ComObject<IProbe> {
 public:
  // The flag has to outlive the probe, since the destructor writes through this pointer. The tests
  // therefore declare the flag first.
  explicit CProbe(bool* destroyed) : destroyed_(destroyed) {}
  ~CProbe() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

// Makes a new moniker on each call, so a match found with it rests on the class ID and not on the
// moniker's address.
ComPtr<IMoniker> ClassMoniker(REFCLSID clsid) {
  ComPtr<IMoniker> moniker;
  EXPECT_EQ(CreateClassMoniker(clsid, moniker.Put()), S_OK);
  return moniker;
}

ComPtr<IUnknown> Lookup(IRunningObjectTable* table, IMoniker* name, HRESULT* result) {
  ComPtr<IUnknown> object;
  *result = table->GetObject(name, object.Put());
  return object;
}

constexpr CLSID kName = MakeGuid("{7E573002-0000-4000-8000-00000000C0DE}");
constexpr CLSID kOtherName = MakeGuid("{7E573003-0000-4000-8000-00000000C0DE}");

TEST(ClassMonikers, AreEqualWhenTheirClassIdsAre) {
  ComPtr<IMoniker> a = ClassMoniker(kName);
  EXPECT_EQ(a->IsEqual(ClassMoniker(kName).Get()), S_OK);
  EXPECT_EQ(a->IsEqual(ClassMoniker(kOtherName).Get()), S_FALSE);
  EXPECT_EQ(a->IsEqual(nullptr), S_FALSE);
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(a->GetClassId(&clsid), S_OK);
  EXPECT_EQ(clsid, kName);
}

TEST(RunningObjectTable, FindsTheNewestRegistrationUnderANameUntilRevoked) {
  ComPtr<IRunningObjectTable> table;
  ASSERT_EQ(GetRunningObjectTable(0, table.Put()), S_OK);
  ComPtr<IRunningObjectTable> again;
  ASSERT_EQ(GetRunningObjectTable(0, again.Put()), S_OK);
  EXPECT_EQ(table.Get(), again.Get()) << "one table per process";

  ComPtr<IMoniker> name = ClassMoniker(kName);
  bool firstGone = false, secondGone = false;
  DWORD first = 0, second = 0;
  {
    auto probe = ComPtr<IProbe>::Adopt(new CProbe(&firstGone));
    // The local pointer goes at the end of this block, leaving the table as the probe's only
    // holder.
    ASSERT_EQ(table->Register(0, probe.Get(), name.Get(), &first), S_OK);
  }
  EXPECT_FALSE(firstGone) << "the table holds a reference";
  auto secondProbe = ComPtr<IProbe>::Adopt(new CProbe(&secondGone));
  // This is a success code: the second object is registered under its own cookie although the name
  // is taken.
  EXPECT_EQ(table->Register(0, secondProbe.Get(), ClassMoniker(kName).Get(), &second), MK_S_MONIKERALREADYREGISTERED);
  EXPECT_NE(first, second);

  HRESULT hr = E_FAIL;
  EXPECT_EQ(table->IsRunning(ClassMoniker(kName).Get()), S_OK);
  EXPECT_EQ(table->IsRunning(ClassMoniker(kOtherName).Get()), S_FALSE);
  // The table hands out IUnknown, and COM promises a stable address only for that interface, so
  // the probe is compared through its IUnknown too.
  ComPtr<IUnknown> secondIdentity;
  ASSERT_EQ(secondProbe.As(&secondIdentity), S_OK);
  EXPECT_EQ(Lookup(table.Get(), name.Get(), &hr).Get(), secondIdentity.Get());
  EXPECT_EQ(hr, S_OK);

  EXPECT_EQ(table->Revoke(second), S_OK);
  EXPECT_EQ(table->Revoke(second), E_INVALIDARG);
  ComPtr<IUnknown> found = Lookup(table.Get(), name.Get(), &hr);
  EXPECT_EQ(hr, S_OK) << "the first registration shows again";
  EXPECT_TRUE(found);
  // This pointer also holds the first probe; kept any longer, it would stop the revoke below from
  // destroying it.
  found.Reset();

  EXPECT_EQ(table->Revoke(first), S_OK);
  EXPECT_TRUE(firstGone) << "revoking gives the reference back";
  EXPECT_EQ(table->IsRunning(name.Get()), S_FALSE);
  EXPECT_FALSE(Lookup(table.Get(), name.Get(), &hr));
  EXPECT_EQ(hr, MK_E_UNAVAILABLE);
}

TEST(RunningObjectTable, RefusesRegistrationsWithoutObjectOrName) {
  ComPtr<IRunningObjectTable> table;
  ASSERT_EQ(GetRunningObjectTable(0, table.Put()), S_OK);
  bool gone = false;
  auto probe = ComPtr<IProbe>::Adopt(new CProbe(&gone));
  // A non-zero start shows that a refused registration resets the cookie to 0.
  DWORD cookie = 7;
  EXPECT_EQ(table->Register(0, nullptr, ClassMoniker(kName).Get(), &cookie), E_INVALIDARG);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(table->Register(0, probe.Get(), nullptr, &cookie), E_INVALIDARG);
  EXPECT_EQ(table->IsRunning(ClassMoniker(kName).Get()), S_FALSE);
}

}  // namespace
}  // namespace dab
