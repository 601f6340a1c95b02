// libdabackup_handset: the folder handset as an in-process server library. It serves the device
// link and the router socket classes for the handset folder named by DABACKUP_HANDSET (and the
// fault plan in DABACKUP_HANDSET_FAULTS), so that a client finds them by class id through the
// registry, as it finds a real handset's components.

#include <memory>
#include <mutex>

#include "handset/class_registration.h"
#include "handset/handset.h"
#include "interfaces/device_link.h"
#include "interfaces/router_socket.h"
#include "platform/base/bstr.h"
#include "platform/base/com_object.h"
#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/com/class_registration.h"

namespace {

// The device link and the socket of one connection must share one handset (its link state), so
// the handset lives as long as an object made from it does, and is opened again after that.
std::shared_ptr<dab::handset::Handset> CurrentHandset(std::string* error) {
  static std::mutex mutex;
  static std::weak_ptr<dab::handset::Handset> current;
  std::lock_guard lock(mutex);
  if (auto handset = current.lock()) return handset;
  auto handset = dab::handset::Handset::OpenFromEnvironment({}, std::nullopt, error);
  current = handset;
  return handset;
}

std::vector<dab::com::ClassRegistration> Registrations() {
  static const int anchor = 0;
  const std::u16string library = dab::com::LibraryPathOf(&anchor);
  return {{dab::FormatGuid(CLSID_DeviceLink), u"", library}, {dab::FormatGuid(CLSID_mRouterSock), u"", library}};
}

}  // namespace

#define DABACKUP_EXPORT extern "C" __attribute__((visibility("default")))

// Class factories are made per request and hold the module's lock while they live, so the lock
// count alone says whether anything of this library is in use.
DABACKUP_EXPORT HRESULT DAB_COM_CALL DllCanUnloadNow() { return dab::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

DABACKUP_EXPORT HRESULT DAB_COM_CALL DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_DeviceLink && clsid != CLSID_mRouterSock) return CLASS_E_CLASSNOTAVAILABLE;
  std::string error;
  auto handset = CurrentHandset(&error);
  if (!handset) return E_FAIL;  // no handset folder: DABACKUP_HANDSET is unset or not a handset
  auto factory = clsid == CLSID_DeviceLink ? dab::handset::MakeDeviceLinkFactory(handset)
                                           : dab::handset::MakeRouterSocketFactory(handset);
  return factory ? factory->QueryInterface(iid, object) : E_OUTOFMEMORY;
}

// Why the handset that DABACKUP_HANDSET names does not open, for a client to tell its user
// (the class factory can only answer E_FAIL): S_OK when it opens; HRESULT_FROM_WIN32(
// ERROR_NOT_READY) when the folder is missing or holds no drive folder, as the mount point of a
// handset that is not connected does; HRESULT_FROM_WIN32(ERROR_BAD_CONFIGURATION) when its
// handset.ini or the fault plan has an error. *reason (null on success) is freed by the caller
// with SysFreeString.
DABACKUP_EXPORT HRESULT DAB_COM_CALL DabackupHandsetStatus(BSTR* reason) {
  if (!reason) return E_POINTER;
  *reason = nullptr;
  std::string error;
  dab::handset::OpenProblem problem = dab::handset::OpenProblem::kNone;
  if (dab::handset::Handset::OpenFromEnvironment({}, std::nullopt, &error, &problem)) return S_OK;
  const std::u16string text = dab::text::FromUtf8(error);
  *reason = SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
  constexpr DWORD kBadConfiguration = 1610;  // ERROR_BAD_CONFIGURATION
  return HResultFromWin32(problem == dab::handset::OpenProblem::kUnreachable ? ERROR_NOT_READY : kBadConfiguration);
}

DABACKUP_EXPORT HRESULT DAB_COM_CALL DllRegisterServer() {
  for (const auto& registration : Registrations()) dab::com::RegisterInProcessClass(registration);
  return S_OK;
}

DABACKUP_EXPORT HRESULT DAB_COM_CALL DllUnregisterServer() {
  for (const auto& registration : Registrations()) dab::com::UnregisterInProcessClass(registration);
  return S_OK;
}
