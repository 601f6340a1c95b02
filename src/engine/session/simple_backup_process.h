#pragma once
// CQDBKSimpleBackupProcess: the engine object that the application creates and drives through
// ISimpleBackupProcess. It owns one EngineState; each method reports its entry and result as
// trace events and delivers its outcome through its result out-parameter (the method itself
// always returns S_OK).

#include <string>

#include "engine/core/engine_state.h"
#include "interfaces/simple_backup_process.h"
#include "platform/base/com_object.h"

namespace dab::engine {

class CQDBKSimpleBackupProcess final : public ComObject<ISimpleBackupProcess> {
 public:
  CQDBKSimpleBackupProcess();

  HRESULT DAB_COM_CALL Connect(LONG* result, IUnknown* progressSink) override;
  HRESULT DAB_COM_CALL SetTimeout(LONG* result, LONG value) override;
  HRESULT DAB_COM_CALL GetBackupPath(const OLECHAR* handsetPath, OLECHAR* pcPath) override;
  HRESULT DAB_COM_CALL GetDrives(LONG* result, OLECHAR* drives, LONG unused) override;
  HRESULT DAB_COM_CALL GetDriveName(LONG* result, OLECHAR drive, OLECHAR* name, WORD nameLength) override;
  HRESULT DAB_COM_CALL ApplyDriveText(LONG* result, OLECHAR drive, const OLECHAR* text) override;
  HRESULT DAB_COM_CALL GetDriveBackup(LONG* result, OLECHAR drive, LONG* backup) override;
  HRESULT DAB_COM_CALL SetDriveBackup(LONG* result, OLECHAR drive, LONG backup) override;
  HRESULT DAB_COM_CALL BeginSession(LONG* result, const OLECHAR* note) override;
  HRESULT DAB_COM_CALL EndSession(LONG* result) override;
  HRESULT DAB_COM_CALL ScanDevice(LONG* result, const OLECHAR* drives) override;
  HRESULT DAB_COM_CALL RunBackup(LONG* result) override;
  HRESULT DAB_COM_CALL ResetProblems() override;
  HRESULT DAB_COM_CALL NextProblem(WORD* kind, LONG* code, OLECHAR* path) override;
  HRESULT DAB_COM_CALL ClearProblem(LONG* result, LONG retry) override;
  HRESULT DAB_COM_CALL ClearSession() override;

  // For the engine's own code (the run, the transfer, tests): the state the methods work on.
  EngineState& State() { return state_; }
  const EngineState& State() const { return state_; }

 private:
  ~CQDBKSimpleBackupProcess() override;

  // GetDriveName with its trace events, for the methods that resolve a drive's name.
  LONG ResolveDriveName(OLECHAR drive, std::u16string* name);

  EngineState state_;
};

// A new engine object with one reference (the caller's).
ISimpleBackupProcess* CreateEngine();

// The state of an engine object made by this module; null for any other object.
EngineState* EngineStateOf(ISimpleBackupProcess* engine);

}  // namespace dab::engine
