#pragma once
// ISimpleBackupProcess: the backup engine's interface, and IBackupProgress: the application's
// progress sink. Every engine method returns S_OK and delivers its outcome through a result
// out-parameter (a 32-bit signed status, 0 = success). Texts are NUL-terminated UTF-16; an out
// text buffer holds 260 characters unless a length is passed.

#include "platform/base/unknown.h"

inline constexpr CLSID CLSID_CQDBKSimpleBackupProcess = dab::MakeGuid("{DA10003F-B417-4DBE-A13A-AB798F48E4FD}");
inline constexpr char16_t kEngineProgId[] = u"Corvanta.B417PhoneDock.BKDRVR.ENGINECLSID";
inline constexpr IID IID_ISimpleBackupProcess = dab::MakeGuid("{DA00003E-B417-4DBE-A13A-AB798F48E4FD}");
// The sink's interface id is the application's; the engine only calls it, and reaches it by
// QueryInterface on the IUnknown that Connect receives.
inline constexpr IID IID_IBackupProgress = dab::MakeGuid("{DA00003D-B417-4DBE-A13A-AB798F48E4FD}");

struct IBackupProgress : IUnknown {
  static constexpr IID kIid = IID_IBackupProgress;

  virtual HRESULT DAB_COM_CALL OnMessage(const OLECHAR* text) = 0;
  // value: the remaining-time estimate in seconds (or 0); percent 0..100.
  virtual HRESULT DAB_COM_CALL OnProgress(const OLECHAR* text1, const OLECHAR* text2, LONG value, LONG percent,
                             LONG* cancelFlag) = 0;
  virtual HRESULT DAB_COM_CALL OnArchiveProgress(LONG percent, LONG* cancelFlag) = 0;
  virtual HRESULT DAB_COM_CALL OnRemoveProgress(LONG percent, LONG* cancelFlag) = 0;

 protected:
  ~IBackupProgress() = default;
};

struct ISimpleBackupProcess : IUnknown {
  static constexpr IID kIid = IID_ISimpleBackupProcess;

  virtual HRESULT DAB_COM_CALL Connect(LONG* result, IUnknown* progressSink) = 0;
  virtual HRESULT DAB_COM_CALL SetTimeout(LONG* result, LONG value) = 0;
  virtual HRESULT DAB_COM_CALL GetBackupPath(const OLECHAR* handsetPath, OLECHAR* pcPath) = 0;
  // drives receives one letter per handset drive and a NUL (room for 260 characters).
  virtual HRESULT DAB_COM_CALL GetDrives(LONG* result, OLECHAR* drives, LONG unused) = 0;
  virtual HRESULT DAB_COM_CALL GetDriveName(LONG* result, OLECHAR drive, OLECHAR* name, WORD nameLength) = 0;
  virtual HRESULT DAB_COM_CALL ApplyDriveText(LONG* result, OLECHAR drive, const OLECHAR* text) = 0;
  virtual HRESULT DAB_COM_CALL GetDriveBackup(LONG* result, OLECHAR drive, LONG* backup) = 0;
  virtual HRESULT DAB_COM_CALL SetDriveBackup(LONG* result, OLECHAR drive, LONG backup) = 0;
  virtual HRESULT DAB_COM_CALL BeginSession(LONG* result, const OLECHAR* note) = 0;
  virtual HRESULT DAB_COM_CALL EndSession(LONG* result) = 0;
  virtual HRESULT DAB_COM_CALL ScanDevice(LONG* result, const OLECHAR* drives) = 0;
  virtual HRESULT DAB_COM_CALL RunBackup(LONG* result) = 0;
  virtual HRESULT DAB_COM_CALL ResetProblems() = 0;
  virtual HRESULT DAB_COM_CALL NextProblem(WORD* kind, LONG* code, OLECHAR* path) = 0;
  virtual HRESULT DAB_COM_CALL ClearProblem(LONG* result, LONG retry) = 0;
  virtual HRESULT DAB_COM_CALL ClearSession() = 0;

 protected:
  ~ISimpleBackupProcess() = default;
};
