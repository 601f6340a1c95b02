/*
 * Checks how a class ID or ProgID becomes an object. Lookup tries factories registered by code in
 * this process first and then the registry, where an InProcServer32 key names a shared library to
 * load. The helpers write those keys and create widgets, and two widget classes with different Add
 * results show which source answered. Further tests cover unloading, the running object table as
 * seen from a loaded module, error codes with their texts, and direct access to a library's
 * exports.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/test_widget.h"
#include "platform/base/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/registry/registry.h"
#include "test_support/temp_home.h"

namespace dab {
namespace {

using reg::HKEY_CLASSES_ROOT;

constexpr char kModule[] = COM_TEST_MODULE;
constexpr char kNoEntryModule[] = COM_TEST_NO_ENTRY_MODULE;

// A failed ASSERT leaves only this helper, so the calling test carries on and fails later at its
// own checks.
void SetClassesRootDefault(const std::u16string& keyPath, const std::u16string& value) {
  reg::UniqueKey key;
  ASSERT_EQ(reg::RegCreateKeyEx(HKEY_CLASSES_ROOT, keyPath, key.Put()), ERROR_SUCCESS);
  ASSERT_EQ(reg::SetStringValue(key.Get(), u"", value), ERROR_SUCCESS);
}

// The path is widened byte by byte, which is right for ASCII paths only.
void RegisterInProcessServer(REFCLSID clsid, const std::string& library) {
  SetClassesRootDefault(u"CLSID\\" + FormatGuid(clsid) + u"\\InProcServer32", std::u16string(library.begin(), library.end()));
}

// RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does not
// load it. A successful dlopen adds a reference, and without the dlclose this check would itself
// keep the library loaded.
bool IsLoaded(const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// On failure the returned pointer is empty, and the reason is available only through `result`.
ComPtr<ITestWidget> CreateWidget(REFCLSID clsid, DWORD context = CLSCTX_INPROC_SERVER, HRESULT* result = nullptr) {
  ComPtr<ITestWidget> widget;
  HRESULT hr = CoCreateInstance(clsid, nullptr, context, ITestWidget::kIid, widget.PutVoid());
  if (result) *result = hr;
  return widget;
}

// A class registered by code in this process.
class CLocalWidget final : public ComObject<ITestWidget> {
 public:
  // The formula differs from the module's a + b on purpose: Add(1, 2) gives 1002 here and 3 there.
  LONG Add(LONG a, LONG b) override { return a * 1000 + b; }
  HRESULT IsClassRunning(REFCLSID) override { return E_NOTIMPL; }
};

class CLocalWidgetFactory final : public ComObject<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The local pointer owns the creation reference and QueryInterface adds the caller's. On
    // return the local one is dropped, so the caller is the sole owner, or the widget is destroyed
    // if the interface was refused.
    auto widget = ComPtr<ITestWidget>::Adopt(new CLocalWidget);
    return widget->QueryInterface(iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

// Keeps a class registered for the length of a scope. The constructor's own factory pointer is
// gone when it returns, so from then on the registration is what keeps the factory alive.
class ScopedClassObject {
 public:
  ScopedClassObject(REFCLSID clsid, DWORD context) {
    auto factory = ComPtr<IClassFactory>::Adopt(new CLocalWidgetFactory);
    EXPECT_EQ(CoRegisterClassObject(clsid, factory.Get(), context, REGCLS_MULTIPLEUSE, &token_), S_OK);
  }
  ~ScopedClassObject() { CoRevokeClassObject(token_); }
  DWORD Token() const { return token_; }

 private:
  DWORD token_ = 0;
};

// Every test has a registry of its own.
class ClassLookup : public ::testing::Test {
 private:
  test::TempHome home_;
};

TEST_F(ClassLookup, CodeRegisteredClassesAreFoundBeforeTheRegistryAndGoneAfterRevoke) {
  constexpr CLSID clsid = MakeGuid("{7E571001-0000-4000-8000-00000000C0DE}");
  RegisterInProcessServer(clsid, kModule);  // would answer Add with a + b
  DWORD token = 0;
  {
    ScopedClassObject local(clsid, CLSCTX_INPROC_SERVER);
    // The token is copied out because `local` ends with the block, and the test then tries to
    // revoke it a second time.
    token = local.Token();
    ComPtr<ITestWidget> widget = CreateWidget(clsid);
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->Add(1, 2), 1002);
  }
  EXPECT_EQ(CoRevokeClassObject(token), CO_E_OBJNOTREG);
  HRESULT hr = S_OK;
  // With the code registration gone, lookup reaches the registry entry and loads the module. Its
  // DllGetClassObject refuses this class ID, which is why the error is not REGDB_E_CLASSNOTREG.
  EXPECT_FALSE(CreateWidget(clsid, CLSCTX_INPROC_SERVER, &hr)) << "the module serves only CLSID_TestWidget";
  EXPECT_EQ(hr, CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ClassLookup, CodeRegisteredClassesAnswerOnlyTheContextsTheyWereRegisteredFor) {
  struct Case {
    DWORD registered;
    DWORD asked;
    HRESULT expected;
  };
  // The rows fit one rule: a class answers when the contexts it was registered for and those asked
  // for overlap. In the last row the handler context is common to both.
  const Case cases[] = {
      {CLSCTX_LOCAL_SERVER, CLSCTX_LOCAL_SERVER, S_OK},
      {CLSCTX_LOCAL_SERVER, CLSCTX_ALL_LOCAL, S_OK},
      {CLSCTX_LOCAL_SERVER, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {CLSCTX_INPROC_SERVER, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {CLSCTX_INPROC_SERVER, CLSCTX_INPROC_HANDLER, REGDB_E_CLASSNOTREG},
      {CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, CLSCTX_INPROC_HANDLER, S_OK},
  };
  constexpr CLSID clsid = MakeGuid("{7E571002-0000-4000-8000-00000000C0DE}");  // not in the registry
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so each row starts without the registration of the row
    // before.
    ScopedClassObject local(clsid, c.registered);
    HRESULT hr = E_FAIL;
    ComPtr<ITestWidget> widget = CreateWidget(clsid, c.asked, &hr);
    EXPECT_EQ(hr, c.expected) << "registered " << c.registered << ", asked " << c.asked;
    EXPECT_EQ(static_cast<bool>(widget), c.expected == S_OK);
  }
}

TEST_F(ClassLookup, InProcessServersAreCreatedByClassIdAndByProgId) {
  RegisterInProcessServer(CLSID_TestWidget, kModule);
  // The default value of the CLSID subkey is what links a ProgID to its class ID.
  SetClassesRootDefault(u"Dabackup.TestWidget\\CLSID", FormatGuid(CLSID_TestWidget));

  ComPtr<ITestWidget> byId = CreateWidget(CLSID_TestWidget);
  ASSERT_TRUE(byId) << com::LastErrorText();
  EXPECT_EQ(byId->Add(2, 3), 5);

  CLSID found = GUID_NULL;
  ASSERT_EQ(CLSIDFromProgID(u"DABACKUP.testwidget", &found), S_OK) << "ProgIDs compare without case";
  EXPECT_EQ(found, CLSID_TestWidget);
  ComPtr<ITestWidget> byProgId = CreateWidget(found);
  ASSERT_TRUE(byProgId);
  EXPECT_NE(byId.Get(), byProgId.Get()) << "every creation makes a new object";
}

TEST_F(ClassLookup, InProcessServersAreUnloadedOnlyWhenNoObjectOrFactoryIsHeld) {
  RegisterInProcessServer(CLSID_TestWidget, kModule);
  ComPtr<ITestWidget> widget = CreateWidget(CLSID_TestWidget);
  ASSERT_TRUE(widget);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(IsLoaded(kModule)) << "an object holds the module's lock";

  ComPtr<IClassFactory> factory;
  // The factory is fetched while the widget still lives, so that the widget can then go and leave
  // the factory as the module's only holder.
  ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::kIid, factory.PutVoid()),
            S_OK);
  widget.Reset();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(IsLoaded(kModule)) << "the factory is held";

  factory.Reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsLoaded(kModule));

  // Loaded again on demand.
  widget = CreateWidget(CLSID_TestWidget);
  ASSERT_TRUE(widget);
  EXPECT_EQ(widget->Add(20, 22), 42);
}

TEST_F(ClassLookup, InProcessServersSeeTheRunningObjectTableOfTheProcess) {
  RegisterInProcessServer(CLSID_TestWidget, kModule);
  ComPtr<ITestWidget> widget = CreateWidget(CLSID_TestWidget);
  ASSERT_TRUE(widget);
  constexpr CLSID running = MakeGuid("{7E571003-0000-4000-8000-00000000C0DE}");
  // This class ID has no registry entry; the answer depends on the running object table alone.
  EXPECT_EQ(widget->IsClassRunning(running), S_FALSE);

  ComPtr<IMoniker> name;
  ComPtr<IRunningObjectTable> table;
  ASSERT_EQ(CreateClassMoniker(running, name.Put()), S_OK);
  ASSERT_EQ(GetRunningObjectTable(0, table.Put()), S_OK);
  auto object = ComPtr<IUnknown>::Adopt(static_cast<ITestWidget*>(new CLocalWidget));
  DWORD cookie = 0;
  ASSERT_EQ(table->Register(0, object.Get(), name.Get(), &cookie), S_OK);
  EXPECT_EQ(widget->IsClassRunning(running), S_OK) << "registered here, seen from the loaded module";
  EXPECT_EQ(table->Revoke(cookie), S_OK);
  EXPECT_EQ(widget->IsClassRunning(running), S_FALSE);
}

TEST_F(ClassLookup, SaysWhyAClassCannotBeCreated) {
  struct Case {
    const char* what;
    CLSID clsid;
    // An empty string makes the loop skip the registration, so the lookup finds no key at all.
    std::string library;  // registered as InProcServer32; empty: not registered
    HRESULT expected;
    const char* reasonMentions;
  };
  // The table below stores missing.c_str(), so this string has to outlive it.
  const std::string missing = std::string(kModule) + ".missing";
  const Case cases[] = {
      {"not registered", MakeGuid("{7E572001-0000-4000-8000-00000000C0DE}"), "", REGDB_E_CLASSNOTREG, "not registered"},
      {"library missing", MakeGuid("{7E572002-0000-4000-8000-00000000C0DE}"), missing, CO_E_DLLNOTFOUND, missing.c_str()},
      {"not a server", MakeGuid("{7E572003-0000-4000-8000-00000000C0DE}"), kNoEntryModule, CO_E_ERRORINDLL,
       "DllGetClassObject"},
      {"Windows path", MakeGuid("{7E572004-0000-4000-8000-00000000C0DE}"), "C:\\Windows\\DABACKUP.DLL",
       CO_E_DLLNOTFOUND, "host path"},
      {"not a file at all", MakeGuid("{7E572005-0000-4000-8000-00000000C0DE}"), "/etc/passwd", CO_E_DLLNOTFOUND,
       "cannot load"},
  };
  for (const Case& c : cases) {
    if (!c.library.empty()) RegisterInProcessServer(c.clsid, c.library);
    // Begins non-null so that the check for null proves that a failed creation clears the output.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, ITestWidget::kIid, &object), c.expected) << c.what;
    EXPECT_EQ(object, nullptr) << c.what;
    EXPECT_NE(com::LastErrorText().find(c.reasonMentions), std::string::npos) << c.what << ": " << com::LastErrorText();
  }
}

TEST_F(ClassLookup, ProgIdsThatAreUnknownOrNameNoClassIdAreClassStringErrors) {
  SetClassesRootDefault(u"Dabackup.Broken\\CLSID", u"{not a guid}");
  SetClassesRootDefault(u"Dabackup.NoClsid", u"Dabackup.NoClsid");
  // The names fail in different ways: no key, a CLSID value that is not a GUID, a key without a
  // CLSID subkey, an empty name, and a path to an existing subkey that is no ProgID itself.
  for (const char16_t* progId : {u"Dabackup.Unknown", u"Dabackup.Broken", u"Dabackup.NoClsid", u"", u"Dabackup.Broken\\CLSID"}) {
    // Begins as a valid class ID to show that failure overwrites it with GUID_NULL.
    CLSID clsid = CLSID_TestWidget;
    EXPECT_EQ(CLSIDFromProgID(progId, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(clsid, GUID_NULL);
  }
}

TEST_F(ClassLookup, FurtherExportsOfARegisteredLibraryAreFound) {
  RegisterInProcessServer(CLSID_TestWidget, kModule);
  void* function = nullptr;
  ASSERT_EQ(CoGetServerExport(CLSID_TestWidget, "DllCanUnloadNow", &function), S_OK) << com::LastErrorText();
  ASSERT_NE(function, nullptr);
  // No widget or factory is held at this point, so the module reports that it can be unloaded.
  EXPECT_EQ(reinterpret_cast<DllCanUnloadNowFn>(function)(), S_OK);
  // `function` still holds the address found before, so the null check that follows shows that a
  // failed lookup clears it.
  EXPECT_EQ(CoGetServerExport(CLSID_TestWidget, "NoSuchEntry", &function), CO_E_ERRORINDLL);
  EXPECT_EQ(function, nullptr);
  EXPECT_EQ(CoGetServerExport(MakeGuid("{7E572009-0000-4000-8000-00000000C0DE}"), "DllCanUnloadNow", &function),
            REGDB_E_CLASSNOTREG);
  // Nothing in the module is held, so this lets it go and later tests do not start with it loaded.
  CoFreeUnusedLibraries();
}

TEST_F(ClassLookup, SelfRegistrationOfALibrarySaysWhyItCannotRun) {
  EXPECT_EQ(RegisterServerLibrary("/nonexistent/libnothing.so"), CO_E_DLLNOTFOUND);
  EXPECT_NE(com::LastErrorText().find("/nonexistent/libnothing.so"), std::string::npos);
  // This library loads but lacks the entry point, so the error differs from the one for a missing
  // file and the text names the entry.
  EXPECT_EQ(UnregisterServerLibrary(kNoEntryModule), CO_E_ERRORINDLL);
  EXPECT_NE(com::LastErrorText().find("DllUnregisterServer"), std::string::npos);
  EXPECT_FALSE(IsLoaded(kNoEntryModule));  // unloaded again after the call
}

}  // namespace
}  // namespace dab
