/*
 * Carries out the engine object's calls on one shared EngineState: device calls go through
 * state_.DeviceLink, session requests through state_.RouterSocket, and per-drive and AutoEnable
 * choices through the settings functions to the registry. Methods that need the device link report
 * E_UNEXPECTED in the result while there is none, so Connect comes first. BeginSession and
 * EndSession work as a pair around a session and share the AutoEnableSuspended flag. After a run,
 * ResetProblems, NextProblem and ClearProblem walk the copy list through the shared ProblemIndex.
 */
#include "engine/session/simple_backup_process.h"

#include <new>

#include "engine/run/backup_run.h"
#include "engine/session/connection.h"
#include "engine/core/drive_names.h"
#include "engine/scan/exclusion_files.h"
#include "engine/core/pc_paths.h"
#include "engine/settings/settings.h"
#include "engine/core/trace_events.h"
#include "platform/base/text.h"

namespace dab::engine {
namespace {

// Length in UTF-16 units that GetBackupPath, GetDrives and NextProblem assume for the caller's
// text buffer. They receive no length, so the caller must supply at least this much room.
constexpr std::size_t kTextBufferLength = 260;

void SetResult(LONG* result, LONG value) {
  if (result) *result = value;
}

void TraceExit(std::int16_t level, LONG result) { TraceEvent(level, 6005, nullptr, nullptr, result); }

LocatedPath DriveLocation(OLECHAR drive) { return LocatedPath{LocationDevice, {drive}}; }

// The first letter of every name in a drive list: NUL-terminated names, an empty one last.
std::u16string FirstLetters(const OLECHAR (&list)[kTextBufferLength]) {
  // For the names "C:" and "E:", stored as C, :, NUL, E, :, NUL, NUL, i goes from 0 to 3 to 6 and
  // the result is "CE". The length checks end the walk when the list fills the array without an
  // empty last name.
  std::u16string letters;
  std::size_t i = 0;
  while (i < kTextBufferLength && list[i] != u'\0') {
    letters.push_back(list[i]);
    while (i < kTextBufferLength && list[i] != u'\0') ++i;
    // Steps over the name's NUL, onto the next name or the empty one that ends the list.
    ++i;
  }
  return letters;
}

}  // namespace

CQDBKSimpleBackupProcess::CQDBKSimpleBackupProcess() {
  StartTraceClient();
  LoadSettings(state_);
  LoadPcExclusionList(state_);
}

// The members are released by hand to fix the order: the event sink is detached while this object
// still exists, and only then are the link and the sinks let go.
CQDBKSimpleBackupProcess::~CQDBKSimpleBackupProcess() {
  StopTraceClient();
  state_.ClearSessionLists();
  // The device link may keep the event sink beyond this object.
  if (state_.EventSink) state_.EventSink->Detach();
  state_.DeviceLink.Reset();
  state_.EventSink.Reset();
  state_.ProgressSink.Reset();
  state_.RouterSocket.Reset();
  state_.Reply.Clear();
  state_.ExclusionList.Clear();
  state_.CurrentFileHandle.Close();
}

HRESULT CQDBKSimpleBackupProcess::Connect(LONG* result, IUnknown* progressSink) {
  TraceEvent(kTraceStep, 6001);
  // The result reads 0 while the components are being connected; the final status replaces it.
  SetResult(result, 0);
  const LONG status = ConnectComponents(state_, progressSink);
  SetResult(result, status);
  TraceExit(kTraceStep, status);
  return S_OK;
}

HRESULT CQDBKSimpleBackupProcess::SetTimeout(LONG* result, LONG value) {
  TraceEvent(kTraceStep, 6004, nullptr, nullptr, value);
  // A missing link shows only in the result. The return value stays S_OK, so callers have to test
  // the result.
  const LONG status = state_.DeviceLink ? state_.DeviceLink->SetTimeout(value) : E_UNEXPECTED;
  SetResult(result, status);
  TraceExit(kTraceStep, status);
  return S_OK;
}

HRESULT CQDBKSimpleBackupProcess::GetBackupPath(const OLECHAR* handsetPath, OLECHAR* pcPath) {
  // The settings are read again on each call, so the path follows a device name or data path
  // changed in the registry since the last load. The fresh values stay in state_ for later calls
  // too.
  LoadSettings(state_);
  const PcPath mapped = MakeBackupPath(state_, handsetPath);
  // A path that cannot be mapped (a name that is not usable, too long for the PC) gives an empty
  // text rather than a truncated one that would name another file.
  if (pcPath) text::CopyToBuffer(pcPath, kTextBufferLength, mapped ? mapped.path : std::u16string());
  return S_OK;
}

HRESULT CQDBKSimpleBackupProcess::GetDrives(LONG* result, OLECHAR* drives, LONG /*unused*/) {
  TraceEvent(kTraceDetail, 6006);
  LONG status = E_UNEXPECTED;
  if (state_.DeviceLink) {
    LocatedPath handset{LocationDevice, {}};
    // Starts as zeros, so a list shorter than the buffer is followed by an empty name whatever the
    // link writes after it.
    OLECHAR list[kTextBufferLength] = {};
    status = state_.DeviceLink->GetDriveList(&handset, list, static_cast<LONG>(kTextBufferLength));
    if (status == 0) {
      const std::u16string letters = FirstLetters(list);
      if (drives) text::CopyToBuffer(drives, kTextBufferLength, letters);
      TraceEvent(kTraceDetail, 6007, letters);
    }
  }
  SetResult(result, status);
  TraceExit(kTraceDetail, status);
  return S_OK;
}

// The name counts only when the status is 0; the three callers test that before they use it.
LONG CQDBKSimpleBackupProcess::ResolveDriveName(OLECHAR drive, std::u16string* name) {
  // The trace takes NUL-terminated text, so the single letter gets a terminator of its own.
  const OLECHAR driveText[2] = {drive, u'\0'};
  TraceEvent(kTraceDetail, 6008, driveText);
  const LONG status = ReadDriveName(state_.DeviceLink.Get(), drive, name);
  if (status == 0) TraceEvent(kTraceDetail, 6009, *name);
  TraceExit(kTraceDetail, status);
  return status;
}

HRESULT CQDBKSimpleBackupProcess::GetDriveName(LONG* result, OLECHAR drive, OLECHAR* name, WORD nameLength) {
  std::u16string found;
  const LONG status = ResolveDriveName(drive, &found);
  // With nameLength 4, a two-character name is followed by two NULs and a six-character name is
  // cut to its first four. A failed lookup leaves the buffer untouched.
  if (status == 0 && name) {
    // The caller's buffer holds nameLength characters: a shorter name is NUL-padded, a name
    // that fills it is not terminated.
    for (std::size_t i = 0; i < nameLength; ++i) name[i] = i < found.size() ? found[i] : u'\0';
  }
  SetResult(result, status);
  return S_OK;
}

HRESULT CQDBKSimpleBackupProcess::ApplyDriveText(LONG* result, OLECHAR drive, const OLECHAR* text) {
  const OLECHAR driveText[2] = {drive, u'\0'};
  TraceEvent(kTraceDetail, 6010, driveText, text);
  LONG status = E_UNEXPECTED;
  if (state_.DeviceLink) {
    const LocatedPath where = DriveLocation(drive);
    status = state_.DeviceLink->ApplyDriveText(&where, text);
  }
  SetResult(result, status);
  TraceExit(kTraceDetail, status);
  return S_OK;
}

HRESULT CQDBKSimpleBackupProcess::GetDriveBackup(LONG* result, OLECHAR drive, LONG* backup) {
  const OLECHAR driveText[2] = {drive, u'\0'};
  TraceEvent(kTraceDetail, 6011, driveText);
  std::u16string name;
  // The choice is stored under the drive's name, not its letter, so the name has to be found
  // first.
  const LONG status = ResolveDriveName(drive, &name);
  if (status == 0) {
    // Starts from the caller's value because ReadDriveBackup leaves it alone when the registry key
    // cannot be created.
    LONG value = backup ? *backup : 0;
    ReadDriveBackup(state_, name, &value);
    if (backup) *backup = value;
    TraceEvent(kTraceDetail, 6012, nullptr, nullptr, value);
  }
  SetResult(result, status);
  TraceExit(kTraceDetail, status);
  return S_OK;
}

HRESULT CQDBKSimpleBackupProcess::SetDriveBackup(LONG* result, OLECHAR drive, LONG backup) {
  const OLECHAR driveText[2] = {drive, u'\0'};
  TraceEvent(kTraceDetail, 6013, driveText, nullptr, backup);
  std::u16string name;
  const LONG status = ResolveDriveName(drive, &name);
  // Skipped without a name, since there would be no key to write under. The result carries the
  // status of the name lookup.
  if (status == 0) WriteDriveBackup(state_, name, static_cast<DWORD>(backup));
  SetResult(result, status);
  TraceExit(kTraceDetail, status);
  return S_OK;
}

HRESULT CQDBKSimpleBackupProcess::BeginSession(LONG* result, const OLECHAR* note) {
  TraceEvent(kTraceOperation, 6014, note);
  // A reply is awaited only after the request was written. The exchange does not affect the
  // result, which is 0 either way.
  if (SUCCEEDED(WriteRequest(state_.RouterSocket.Get(), BeginSessionRequest())))
    ReceiveReply(state_.RouterSocket.Get(), state_.Reply);
  ReadAutoEnable(state_);
  // AutoEnable is switched off for the length of the session. A stored 1 becomes 0 and sets the
  // flag, and EndSession writes the 1 back; a stored 0 clears the flag and EndSession leaves the
  // setting alone. Calls must alternate: a second BeginSession before EndSession would read the
  // suspended 0 and forget that there was a 1 to restore.
  if (state_.AutoEnable != 0) {
    state_.AutoEnable = 0;
    WriteAutoEnable(state_);
    BroadcastSettingsChanged();
    state_.AutoEnableSuspended = 1;
  } else {
    state_.AutoEnableSuspended = 0;
  }
  SetResult(result, 0);
  TraceExit(kTraceOperation, 0);
  return S_OK;
}

HRESULT CQDBKSimpleBackupProcess::EndSession(LONG* result) {
  TraceEvent(kTraceOperation, 6016);
  if (SUCCEEDED(WriteRequest(state_.RouterSocket.Get(), EndSessionRequest())))
    ReceiveReply(state_.RouterSocket.Get(), state_.Reply);
  SetResult(result, 0);
  // ReadAutoEnable yields only 0 or 1, so writing 1 restores exactly what BeginSession suspended.
  if (state_.AutoEnableSuspended != 0) {
    state_.AutoEnable = 1;
    WriteAutoEnable(state_);
    BroadcastSettingsChanged();
  }
  TraceExit(kTraceOperation, 0);
  return S_OK;
}

HRESULT CQDBKSimpleBackupProcess::RunBackup(LONG* result) {
  TraceEvent(kTraceOperation, 6019);
  // A run without a scan of this session takes the data folder itself.
  LONG status = state_.DeviceLink ? state_.HoldDataFolder() : 0;
  // The qualifier is needed: inside this class the plain name finds the member function. A folder
  // that could not be held skips the run, and its status becomes the result.
  if (status == 0) status = engine::RunBackup(state_);
  SetResult(result, status);
  TraceExit(kTraceOperation, status);
  return S_OK;
}

HRESULT CQDBKSimpleBackupProcess::ResetProblems() {
  TraceEvent(kTraceDetail, 6024);
  state_.ProblemIndex = 0;
  return S_OK;
}

HRESULT CQDBKSimpleBackupProcess::NextProblem(WORD* kind, LONG* code, OLECHAR* path) {
  // The index stops on the problem found and is not moved past it, because ClearProblem acts on
  // that same entry. With problems at entries 2 and 5, repeated calls keep giving 2 until it is
  // cleared, and then 5.
  FileList& list = state_.CopyList;
  while (state_.ProblemIndex < list.size() && !list[state_.ProblemIndex].HasProblem()) ++state_.ProblemIndex;
  if (state_.ProblemIndex < list.size()) {
    const FileEntry& entry = list[state_.ProblemIndex];
    if (kind) *kind = entry.problemKind;
    if (code) *code = static_cast<LONG>(entry.problemCode);
    if (path) text::CopyToBuffer(path, kTextBufferLength, entry.problemPath);
    TraceEvent(kTraceDetail, 6025, entry.problemPath);
  } else {
    // Kind 0 with an empty path tells the caller that no problem is left.
    if (kind) *kind = 0;
    if (code) *code = 0;
    if (path) path[0] = u'\0';
    TraceEvent(kTraceDetail, 6026);
  }
  return S_OK;
}

HRESULT CQDBKSimpleBackupProcess::ClearProblem(LONG* /*result*/, LONG retry) {
  TraceEvent(kTraceDetail, 6027, nullptr, nullptr, retry);
  // The index is past the end once NextProblem has run out, and there is then no entry to clear.
  if (state_.ProblemIndex >= state_.CopyList.size()) return S_OK;
  FileEntry& entry = state_.CopyList[state_.ProblemIndex];
  // What the scan refused, or what would overwrite a copy not yet archived, cannot be fetched: a
  // retry leaves its problem, as a failed retry would.
  if (retry != 0 && !entry.MayBeFetched()) return S_OK;
  // Nor can anything be fetched while another session holds the data folder.
  if (retry != 0 && state_.HoldDataFolder() != 0) return S_OK;
  // The old problem is erased before the retry; erasing it afterwards would wipe one that the
  // retry records.
  entry.problemKind = kProblemNone;
  entry.problemCode = 0;
  entry.problemPath.clear();
  if (retry != 0) RetryTransfer(state_, state_.ProblemIndex);
  return S_OK;
}

// Drops what the session gathered but keeps the device link and the settings. The data folder is
// released last, so it stays held until the catalogue and the lists are gone.
HRESULT CQDBKSimpleBackupProcess::ClearSession() {
  TraceEvent(kTraceDetail, 6028);
  state_.Catalogue.reset();
  state_.ClearSessionLists();
  state_.Hold.Release();
  return S_OK;
}

// Gives null, not an exception, when there is no memory for the object.
ISimpleBackupProcess* CreateEngine() { return new (std::nothrow) CQDBKSimpleBackupProcess; }

EngineState* EngineStateOf(ISimpleBackupProcess* engine) {
  // The cast also turns a null argument into null, so callers need only test the result.
  auto* ours = dynamic_cast<CQDBKSimpleBackupProcess*>(engine);
  return ours ? &ours->State() : nullptr;
}

}  // namespace dab::engine
