// ScanDevice: the data folder taken for the session, the handset's version and exclusion files,
// the chosen drives, then one drive scan after another.

#include "engine/scan/device_scan.h"
#include "engine/scan/exclusion_files.h"
#include "engine/settings/settings.h"
#include "engine/session/simple_backup_process.h"
#include "engine/core/trace_events.h"

namespace dab::engine {

HRESULT CQDBKSimpleBackupProcess::ScanDevice(LONG* result, const OLECHAR* drives) {
  TraceEvent(kTraceOperation, 6018, drives);
  if (!state_.DeviceLink) {
    if (result) *result = E_UNEXPECTED;
    TraceEvent(kTraceOperation, 6005, nullptr, nullptr, E_UNEXPECTED);
    return S_OK;
  }
  // The data folder is this session's before anything is looked at: another session that holds
  // it would make the lists stale before the run could use them.
  LoadSettings(state_);
  if (const LONG held = state_.HoldDataFolder(); held != 0) {
    TraceEvent(kTraceOperation, 6005, nullptr, nullptr, held);
    if (result) *result = held;
    return S_OK;
  }
  FetchHandsetExclusionLists(state_);
  state_.StageFlag = 0;
  state_.BytesToCopy = 0;
  LONG status = 0;

  for (const OLECHAR* letter = drives; letter && *letter && status == 0; ++letter) {
    std::u16string name;
    status = ResolveDriveName(*letter, &name);
    if (status == 0) ChooseDrive(state_, *letter, name);
  }
  LONG spare = 0;
  state_.DeviceLink->GetLinkInfo(&status, &state_.CurrentBaudRate, &spare);

  state_.ReportProgress(nullptr, nullptr, 0, 0);
  if (state_.CancelFlag == 0) {
    if (status == 0) {
      for (std::size_t i = 0; i < state_.DriveLetters.size(); ++i) {
        state_.OperationStatus = 0;
        const LONG scanned = ScanDrive(state_, i);
        status = scanned != 0 ? scanned : state_.OperationStatus;
        if (status != 0 || state_.CancelFlag != 0) break;
      }
    }
    state_.ReportProgress(nullptr, nullptr, 0, 100);
  }
  TraceEvent(kTraceOperation, 6005, nullptr, nullptr, status);
  if (state_.CancelFlag != 0) status = 1;
  if (result) *result = status;
  return S_OK;
}

}  // namespace dab::engine
