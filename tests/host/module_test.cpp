// The library's exports as a COM client sees them: registration, the class factory and the
// unload rule.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "interfaces/simple_backup_process.h"
#include "platform/base/com_ptr.h"
#include "platform/base/text.h"
#include "platform/registry/home.h"
#include "platform/registry/registry.h"
#include "test_support/temp_home.h"

namespace {

using namespace dab::reg;

using CanUnloadFn = HRESULT (*)();
using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using RegisterFn = HRESULT (*)();

const std::u16string kProgId = kEngineProgId;
const std::u16string kClsid = u"{DA10003F-B417-4DBE-A13A-AB798F48E4FD}";
// Built from kClsid, so it has to stay below it: globals of one file are initialized in the order
// they are written.
const std::u16string kClassKey = u"CLSID\\" + kClsid;

// Loads the built library afresh for each test and calls it only through its exported functions.
// The interface pointers in a test body are locals, released before TearDown closes the library;
// one kept in the fixture would outlive the code it points to.
class Module : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the symbols at once, so a missing one fails here and not in the middle of
    // a test. RTLD_LOCAL keeps the library's names out of the global scope, which leaves dlsym as
    // the way in.
    handle_ = dlopen(DABACKUP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    canUnload_ = reinterpret_cast<CanUnloadFn>(dlsym(handle_, "DllCanUnloadNow"));
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(dlsym(handle_, "DllGetClassObject"));
    register_ = reinterpret_cast<RegisterFn>(dlsym(handle_, "DllRegisterServer"));
    unregister_ = reinterpret_cast<RegisterFn>(dlsym(handle_, "DllUnregisterServer"));
    // A fatal failure in SetUp skips the test body, so the tests can call these pointers without
    // checking them.
    ASSERT_TRUE(canUnload_ && getClassObject_ && register_ && unregister_);
  }
  void TearDown() override {
    // TearDown runs even after SetUp has failed, when there may be no handle to close.
    if (handle_) dlclose(handle_);
  }

  // Returns a marker text in place of an error, so a failed comparison shows whether the key or
  // its value was missing.
  static std::u16string Default(const std::u16string& key) {
    UniqueKey k;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key, k.Put()) != ERROR_SUCCESS) return u"<no key>";
    std::u16string value;
    if (GetStringValue(k.Get(), u"", &value) != ERROR_SUCCESS) return u"<no value>";
    return value;
  }
  static bool KeyExists(const std::u16string& key) {
    UniqueKey k;
    return RegOpenKeyEx(HKEY_CLASSES_ROOT, key, k.Put()) == ERROR_SUCCESS;
  }

  // As a member it exists before SetUp loads the library and lasts until after TearDown has closed
  // it.
  dab::test::TempHome home_;
  void* handle_ = nullptr;
  CanUnloadFn canUnload_ = nullptr;
  GetClassObjectFn getClassObject_ = nullptr;
  RegisterFn register_ = nullptr;
  RegisterFn unregister_ = nullptr;
};

TEST_F(Module, RegistrationWritesTheTableAndIsRepeatable) {
  // The second round registers over the keys of the first and must end with the same values.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(register_(), S_OK);
    EXPECT_EQ(Default(kProgId), kProgId);
    EXPECT_EQ(Default(kClassKey), kProgId);
    EXPECT_EQ(Default(kProgId + u"\\CLSID"), kClsid);
    EXPECT_EQ(Default(kClassKey + u"\\ProgID"), kProgId);
    const std::u16string server = Default(kClassKey + u"\\InProcServer32");
    // Both sides are made canonical because the same file may be reached by a relative path or a
    // symbolic link.
    EXPECT_EQ(std::filesystem::canonical(dab::text::ToUtf8Lossy(server)),
              std::filesystem::canonical(DABACKUP_MODULE_PATH));

    UniqueKey key;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, kClassKey + u"\\InProcServer32", key.Put()), ERROR_SUCCESS);
    // length goes in as the room in data and comes back as the bytes stored: 9 characters of 2
    // bytes make 18.
    DWORD type = 0, length = 64;
    BYTE data[64] = {};
    ASSERT_EQ(RegQueryValueEx(key.Get(), u"ThreadingModel", &type, data, &length), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(length, 18u);  // "Apartment" without a NUL
    // The count is given because no terminator is stored to end the text.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data), 9), u"Apartment");
  }
}

// Registration fills in the two descriptive defaults only where they are missing, but writes the
// server path each time. A path kept from an older installation would make clients load the wrong
// library.
TEST_F(Module, ExistingDefaultValuesOfTheProgIdAndClassKeysAreKept) {
  UniqueKey progId, classKey, server;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, kProgId, progId.Put()), ERROR_SUCCESS);
  ASSERT_EQ(SetStringValue(progId.Get(), u"", u"Someone else's text"), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, kClassKey, classKey.Put()), ERROR_SUCCESS);
  ASSERT_EQ(SetStringValue(classKey.Get(), u"", u"Old class name"), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, kClassKey + u"\\InProcServer32", server.Put()), ERROR_SUCCESS);
  ASSERT_EQ(SetStringValue(server.Get(), u"", u"/old/libdabackup.so"), ERROR_SUCCESS);

  ASSERT_EQ(register_(), S_OK);
  EXPECT_EQ(Default(kProgId), u"Someone else's text");
  EXPECT_EQ(Default(kClassKey), u"Old class name");
  EXPECT_NE(Default(kClassKey + u"\\InProcServer32"), u"/old/libdabackup.so");
  EXPECT_EQ(Default(kProgId + u"\\CLSID"), kClsid);
  EXPECT_EQ(Default(kClassKey + u"\\ProgID"), kProgId);
}

TEST_F(Module, RemovalLeavesNoKeyWhateverOrderTheKeysWereMadeIn) {
  // Keys made in reverse order, with an extra value, before the library registers over them.
  for (const auto& key : std::vector<std::u16string>{kClassKey + u"\\InProcServer32", kClassKey + u"\\ProgID",
                                                     kProgId + u"\\CLSID"}) {
    // Creating a subkey also creates the keys above it, so the ProgID and class keys exist here
    // before they have a default value.
    UniqueKey k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, key, k.Put()), ERROR_SUCCESS);
  }
  ASSERT_EQ(register_(), S_OK);
  ASSERT_EQ(unregister_(), S_OK);
  for (const auto& key : {kProgId, kProgId + u"\\CLSID", kClassKey, kClassKey + u"\\ProgID",
                          kClassKey + u"\\InProcServer32"})
    EXPECT_FALSE(KeyExists(key)) << dab::text::ToUtf8Lossy(key);
  // CLSID is the parent of all registered classes, so removing this one must leave it in place.
  EXPECT_TRUE(KeyExists(u"CLSID"));
  EXPECT_EQ(unregister_(), S_OK);  // nothing left to remove: still S_OK
}

TEST_F(Module, AnotherClassIdIsNotAvailableAndTheOutPointerIsNull) {
  // Not null to begin with, so the check below proves that the call cleared it even though it
  // failed.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject_(IID_IUnknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
}

// Objects are released one at a time, with the answer checked after each step. The library may go
// only when the last reference of either kind is gone.
TEST_F(Module, CanUnloadOnlyWhenNoEngineOrFactoryIsHeld) {
  EXPECT_EQ(canUnload_(), S_OK);
  dab::ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject_(CLSID_CQDBKSimpleBackupProcess, IID_IClassFactory, factory.PutVoid()), S_OK);
  EXPECT_EQ(canUnload_(), S_FALSE);  // a factory held by a client

  dab::ComPtr<ISimpleBackupProcess> first, second;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISimpleBackupProcess, first.PutVoid()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISimpleBackupProcess, second.PutVoid()), S_OK);
  EXPECT_NE(first.Get(), second.Get());  // a new engine for every call
  void* aggregated = reinterpret_cast<void*>(1);
  // IID_IUnknown is the interface COM demands when an outer object is passed, so the refusal is
  // about aggregation and not about the interface asked for.
  EXPECT_EQ(factory->CreateInstance(first.Get(), IID_IUnknown, &aggregated), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(aggregated, nullptr);
  // With the factory gone, the two engines alone must hold the library.
  factory.Reset();
  EXPECT_EQ(canUnload_(), S_FALSE);  // engines alive
  first.Reset();
  // One engine is still alive, so the library has to count its objects and not just note that one
  // was released.
  EXPECT_EQ(canUnload_(), S_FALSE);
  second.Reset();
  EXPECT_EQ(canUnload_(), S_OK);
}

// The lock belongs to the library and not to the factory that took it: it survives the release of
// that factory, and a factory fetched later can undo it.
TEST_F(Module, LockServerHoldsTheLibrary) {
  dab::ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject_(CLSID_CQDBKSimpleBackupProcess, IID_IClassFactory, factory.PutVoid()), S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  // Drops the factory so that the lock is the only thing left to explain S_FALSE.
  factory.Reset();
  EXPECT_EQ(canUnload_(), S_FALSE);
  ASSERT_EQ(getClassObject_(CLSID_CQDBKSimpleBackupProcess, IID_IClassFactory, factory.PutVoid()), S_OK);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(canUnload_(), S_OK);
}

}  // namespace
