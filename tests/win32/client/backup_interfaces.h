#pragma once
// The engine's interface as a client of the component knows it: the class, its ProgID and the
// two interfaces, declared here from the published interface alone (nothing of the engine's own
// sources), with the COM calling convention.

#include <windows.h>
#include <unknwn.h>

// {DA10003F-B417-4DBE-A13A-AB798F48E4FD}
inline constexpr CLSID kEngineClsid = {0xDA10003F, 0xB417, 0x4DBE, {0xA1, 0x3A, 0xAB, 0x79, 0x8F, 0x48, 0xE4, 0xFD}};
inline constexpr wchar_t kEngineProgId[] = L"Corvanta.B417PhoneDock.BKDRVR.ENGINECLSID";
// {DA00003E-B417-4DBE-A13A-AB798F48E4FD}
inline constexpr IID kIidSimpleBackupProcess = {0xDA00003E, 0xB417, 0x4DBE, {0xA1, 0x3A, 0xAB, 0x79, 0x8F, 0x48, 0xE4, 0xFD}};
// {DA00003D-B417-4DBE-A13A-AB798F48E4FD}
inline constexpr IID kIidBackupProgress = {0xDA00003D, 0xB417, 0x4DBE, {0xA1, 0x3A, 0xAB, 0x79, 0x8F, 0x48, 0xE4, 0xFD}};

struct IBackupProgress : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnMessage(const wchar_t* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnProgress(const wchar_t* text1, const wchar_t* text2, LONG value, LONG percent,
                                               LONG* cancelFlag) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnArchiveProgress(LONG percent, LONG* cancelFlag) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnRemoveProgress(LONG percent, LONG* cancelFlag) = 0;
};

// Sixteen methods in interface order; each returns S_OK and gives its outcome in `result`.
struct ISimpleBackupProcess : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Connect(LONG* result, IUnknown* progressSink) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTimeout(LONG* result, LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBackupPath(const wchar_t* handsetPath, wchar_t* pcPath) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDrives(LONG* result, wchar_t* drives, LONG unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDriveName(LONG* result, wchar_t drive, wchar_t* name, WORD nameLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE ApplyDriveText(LONG* result, wchar_t drive, const wchar_t* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDriveBackup(LONG* result, wchar_t drive, LONG* backup) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDriveBackup(LONG* result, wchar_t drive, LONG backup) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginSession(LONG* result, const wchar_t* note) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndSession(LONG* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE ScanDevice(LONG* result, const wchar_t* drives) = 0;
  virtual HRESULT STDMETHODCALLTYPE RunBackup(LONG* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResetProblems() = 0;
  virtual HRESULT STDMETHODCALLTYPE NextProblem(WORD* kind, LONG* code, wchar_t* path) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearProblem(LONG* result, LONG retry) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearSession() = 0;
};
