// The four entry points of libdabackup.

#include "engine/session/session_report.h"
#include "engine/session/simple_backup_process.h"
#include "host/engine_class_factory.h"
#include "interfaces/exclusion_exports.h"
#include "interfaces/session_description.h"
#include "interfaces/simple_backup_process.h"
#include "platform/base/bstr.h"
#include "platform/base/com_object.h"
#include "platform/base/text.h"
#include "platform/com/class_registration.h"

namespace {

dab::com::ClassRegistration EngineRegistration() {
  // Its address lies inside this library, which is how LibraryPathOf can find the path to
  // register.
  static const int anchor = 0;
  return {dab::FormatGuid(CLSID_CQDBKSimpleBackupProcess), kEngineProgId, dab::com::LibraryPathOf(&anchor)};
}

}  // namespace

#if defined(_WIN32)
// Exported by the module definition file (win32/dabackup-engine.def), by ordinal.
#define DABACKUP_EXPORT extern "C"
#else
#define DABACKUP_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// S_OK when nothing of this library is in use: no engine or event sink alive, no LockServer
// lock, and nobody but the module holding the class factory.
DABACKUP_EXPORT HRESULT DAB_COM_CALL DllCanUnloadNow() {
  if (dab::ModuleLockCount() != 0) return S_FALSE;
  // Factory references do not take the module lock, so they are asked for separately. The module's
  // own reference is left out: a counter of 3 gives 2 here, and the answer is S_FALSE.
  if (dab::host::EngineClassFactory().OutsideReferences() != 0) return S_FALSE;
  return S_OK;
}

DABACKUP_EXPORT HRESULT DAB_COM_CALL DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  // Cleared before the class check, so a refused caller is not left with a stale pointer.
  if (object) *object = nullptr;
  if (clsid != CLSID_CQDBKSimpleBackupProcess) return CLASS_E_CLASSNOTAVAILABLE;
  return dab::host::EngineClassFactory().QueryInterface(iid, object);
}

DABACKUP_EXPORT HRESULT DAB_COM_CALL DllRegisterServer() {
  dab::com::RegisterInProcessClass(EngineRegistration());
  return S_OK;
}

DABACKUP_EXPORT HRESULT DAB_COM_CALL DllUnregisterServer() {
  // EngineRegistration builds the same class id and ProgID here as for DllRegisterServer, while
  // the path is that of the library as loaded now.
  dab::com::UnregisterInProcessClass(EngineRegistration());
  return S_OK;
}

namespace {

// Shared body of the two describe exports; withLists chooses the full description or the summary.
// On S_OK the caller owns the string and frees it with SysFreeString; on a failure after the null
// check *json is null.
HRESULT DescribeAsBstr(ISimpleBackupProcess* engine, BSTR* json, bool withLists) {
  if (!json) return E_POINTER;
  *json = nullptr;
  // A null engine, or one for which EngineStateOf finds no state, ends in E_INVALIDARG.
  const dab::engine::EngineState* state = engine ? dab::engine::EngineStateOf(engine) : nullptr;
  if (!state) return E_INVALIDARG;
  const nlohmann::json description =
      withLists ? dab::engine::DescribeSession(*state) : dab::engine::DescribeSessionSummary(*state);
  // dump() gives UTF-8, while a BSTR holds UTF-16.
  const std::u16string text = dab::text::FromUtf8(description.dump());
  *json = SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
  return *json ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// Beside the class factory: descriptions of an engine's session (interfaces/session_description.h).
DABACKUP_EXPORT HRESULT DAB_COM_CALL DabackupDescribeSession(ISimpleBackupProcess* engine, BSTR* json) {
  return DescribeAsBstr(engine, json, true);
}

DABACKUP_EXPORT HRESULT DAB_COM_CALL DabackupDescribeSessionSummary(ISimpleBackupProcess* engine, BSTR* json) {
  return DescribeAsBstr(engine, json, false);
}

// Walks one named list of the session and hands each chosen entry to the visitor as JSON text.
// Only a failing HRESULT stops the walk and is returned; a success code such as S_FALSE lets it go
// on, and the final answer is then S_OK.
DABACKUP_EXPORT HRESULT DAB_COM_CALL DabackupVisitSessionList(ISimpleBackupProcess* engine, const char* list,
                                                              DWORD flags, DabackupEntryVisitor visit, void* context) {
  if (!list || !visit) return E_POINTER;
  const dab::engine::EngineState* state = engine ? dab::engine::EngineStateOf(engine) : nullptr;
  if (!state) return E_INVALIDARG;
  const dab::engine::FileList* entries = dab::engine::SessionList(*state, list);
  // SessionList has no list for this name. An empty list is different: it gives S_OK without a
  // single visit.
  if (!entries) return E_INVALIDARG;
  try {
    for (const dab::engine::FileEntry& entry : *entries) {
      // With kVisitProblemsOnly set, an entry without a problem is still visited if the scan
      // refused it.
      if ((flags & kVisitProblemsOnly) && !entry.HasProblem() && !entry.refusedByScan) continue;
      // The text lives for one pass of the loop, so a visitor that wants to keep it must copy it.
      const std::string text = dab::engine::EntryJsonText(entry);
      if (HRESULT hr = visit(context, text.data(), text.size()); FAILED(hr)) return hr;
    }
  } catch (const std::bad_alloc&) {
    // Keeps the exception from leaving through a C entry point. Entries visited before it have
    // already been handed over.
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Beside the class factory: exclusions of a person's own (interfaces/exclusion_exports.h).
DABACKUP_EXPORT HRESULT DAB_COM_CALL DabackupAppendExclusions(ISimpleBackupProcess* engine, const OLECHAR* list,
                                                              const BYTE* content, std::size_t size) {
  // Null content is accepted with size 0, which stands for an empty list.
  if (!list || (!content && size != 0)) return E_POINTER;
  dab::engine::EngineState* state = engine ? dab::engine::EngineStateOf(engine) : nullptr;
  if (!state) return E_INVALIDARG;
  try {
    // The lines are read in full before AppendCheckedLines starts, so running out of memory while
    // reading leaves the exclusion list unchanged.
    state->ExclusionList.AppendCheckedLines(list, dab::engine::ReadUserListLines({content, size}));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

DABACKUP_EXPORT HRESULT DAB_COM_CALL DabackupVisitExclusionProblems(ISimpleBackupProcess* engine,
                                                                    DabackupExclusionProblemVisitor visit, void* context) {
  if (!visit) return E_POINTER;
  const dab::engine::EngineState* state = engine ? dab::engine::EngineStateOf(engine) : nullptr;
  if (!state) return E_INVALIDARG;
  try {
    for (const dab::engine::ExclusionProblem& problem : state->ExclusionList.Problems()) {
      // dump() throws on invalid UTF-8 and the handler below takes only bad_alloc, so the UTF-16
      // list and entry texts are converted first.
      const std::string text = nlohmann::json{{"list", dab::text::ToUtf8Lossy(problem.list)},
                                              {"line", problem.line},
                                              {"entry", dab::text::ToUtf8Lossy(problem.entry)},
                                              {"reason", problem.reason}}
                                   .dump();
      if (HRESULT hr = visit(context, text.data(), text.size()); FAILED(hr)) return hr;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
