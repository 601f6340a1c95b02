// The four entry points of libdabackup.

#include "engine/session/session_report.h"
#include "engine/session/simple_backup_process.h"
#include "host/engine_class_factory.h"
#include "interfaces/simple_backup_process.h"
#include "platform/base/bstr.h"
#include "platform/base/com_object.h"
#include "platform/base/text.h"
#include "platform/com/class_registration.h"

namespace {

dab::com::ClassRegistration EngineRegistration() {
  static const int anchor = 0;
  return {dab::FormatGuid(CLSID_CQDBKSimpleBackupProcess), kEngineProgId, dab::com::LibraryPathOf(&anchor)};
}

}  // namespace

#define DABACKUP_EXPORT extern "C" __attribute__((visibility("default")))

// S_OK when nothing of this library is in use: no engine or event sink alive, no LockServer
// lock, and nobody but the module holding the class factory.
DABACKUP_EXPORT HRESULT DllCanUnloadNow() {
  if (dab::ModuleLockCount() != 0) return S_FALSE;
  if (dab::host::EngineClassFactory().OutsideReferences() != 0) return S_FALSE;
  return S_OK;
}

DABACKUP_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object) *object = nullptr;
  if (clsid != CLSID_CQDBKSimpleBackupProcess) return CLASS_E_CLASSNOTAVAILABLE;
  return dab::host::EngineClassFactory().QueryInterface(iid, object);
}

DABACKUP_EXPORT HRESULT DllRegisterServer() {
  dab::com::RegisterInProcessClass(EngineRegistration());
  return S_OK;
}

DABACKUP_EXPORT HRESULT DllUnregisterServer() {
  dab::com::UnregisterInProcessClass(EngineRegistration());
  return S_OK;
}

// Beside the class factory: a JSON description of an engine's session (its drives, its lists and
// the figures of its last run), as UTF-16 text in a new BSTR that the caller frees. E_INVALIDARG
// for an engine that this library did not make.
DABACKUP_EXPORT HRESULT DabackupDescribeSession(ISimpleBackupProcess* engine, BSTR* json) {
  if (!json) return E_POINTER;
  *json = nullptr;
  const dab::engine::EngineState* state = engine ? dab::engine::EngineStateOf(engine) : nullptr;
  if (!state) return E_INVALIDARG;
  const std::u16string text = dab::text::FromUtf8(dab::engine::DescribeSession(*state).dump());
  *json = SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
  return *json ? S_OK : E_OUTOFMEMORY;
}
