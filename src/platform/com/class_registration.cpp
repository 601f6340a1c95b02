#include "platform/com/class_registration.h"

#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace dab::com {
namespace {

using namespace dab::reg;

std::u16string Join(std::u16string_view a, std::u16string_view b) {
  std::u16string path(a);
  path += u'\\';
  path += b;
  return path;
}

// Sets a key's default value, creating the key; with `onlyIfEmpty`, an existing value stays.
void SetDefault(std::u16string_view keyPath, std::u16string_view value, bool onlyIfEmpty) {
  UniqueKey key;
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, keyPath, key.Put()) != ERROR_SUCCESS) return;
  if (onlyIfEmpty) {
    DWORD length = 0;
    if (RegQueryValueEx(key.Get(), u"", nullptr, nullptr, &length) == ERROR_SUCCESS && length > 0) return;
  }
  SetStringValue(key.Get(), u"", value);
}

// Sets ThreadingModel through the three keys opened one by one; skipped when one is missing.
void SetThreadingModel(std::u16string_view clsid) {
  UniqueKey classes, id, server;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, u"CLSID", classes.Put()) != ERROR_SUCCESS) return;
  if (RegOpenKeyEx(classes.Get(), clsid, id.Put()) != ERROR_SUCCESS) return;
  if (RegOpenKeyEx(id.Get(), u"InProcServer32", server.Put()) != ERROR_SUCCESS) return;
  // The nine characters without a terminating NUL: 18 bytes.
  static constexpr char16_t kApartment[] = u"Apartment";
  RegSetValueEx(server.Get(), u"ThreadingModel", REG_SZ, reinterpret_cast<const BYTE*>(kApartment), 18);
}

}  // namespace

void RegisterInProcessClass(const ClassRegistration& r) {
  const std::u16string classKey = Join(u"CLSID", r.clsid);
  if (!r.progId.empty()) {
    SetDefault(r.progId, r.progId, /*onlyIfEmpty=*/true);
    SetDefault(classKey, r.progId, /*onlyIfEmpty=*/true);
    SetDefault(Join(r.progId, u"CLSID"), r.clsid, false);
    SetDefault(Join(classKey, u"ProgID"), r.progId, false);
  }
  SetDefault(Join(classKey, u"InProcServer32"), r.libraryPath, false);
  SetThreadingModel(r.clsid);
}

void UnregisterInProcessClass(const ClassRegistration& r) {
  const std::u16string classKey = Join(u"CLSID", r.clsid);
  if (!r.progId.empty()) {
    RegDeleteKey(HKEY_CLASSES_ROOT, Join(classKey, u"ProgID"));
    RegDeleteKey(HKEY_CLASSES_ROOT, classKey);  // refused while InProcServer32 remains
    RegDeleteKey(HKEY_CLASSES_ROOT, Join(r.progId, u"CLSID"));
    RegDeleteKey(HKEY_CLASSES_ROOT, r.progId);
  }
  UniqueKey classes, id, server;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, u"CLSID", classes.Put()) == ERROR_SUCCESS &&
      RegOpenKeyEx(classes.Get(), r.clsid, id.Put()) == ERROR_SUCCESS) {
    if (RegOpenKeyEx(id.Get(), u"InProcServer32", server.Put()) == ERROR_SUCCESS) {
      RegDeleteValue(server.Get(), u"ThreadingModel");
      server = UniqueKey();
      RegDeleteKey(id.Get(), u"InProcServer32");
    }
  }
  id = UniqueKey();
  if (classes) RegDeleteKey(classes.Get(), r.clsid);
}

}  // namespace dab::com
