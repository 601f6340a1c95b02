// A client of the engine component that knows only its published interface
// (backup_interfaces.h): it registers the library with regsvr32, checks the registration with
// reg query and through the registry, creates the engine by ProgID through ole32, drives it,
// releases it, sees the library unload, unregisters it and sees creation fail.
//
//   engine_client.exe <the engine library's path>
//
// Prints one line per check and "N passed, M failed"; exits 0 only when every check passed.

#include <cstdio>
#include <string>

#include "backup_interfaces.h"

namespace {

// Only Check changes these two tallies; wmain prints them at the end and turns a nonzero `failed`
// into exit code 1.
int passed = 0;
int failed = 0;

// `detail` is printed only on failure, as eight hex digits, so an HRESULT reads in its usual form:
// REGDB_E_CLASSNOTREG shows as 0x80040154.
void Check(bool ok, const char* what, long detail = 0) {
  if (ok) {
    ++passed;
    std::printf("ok      %s\n", what);
  } else {
    ++failed;
    std::printf("FAILED  %s (0x%08lX)\n", what, static_cast<unsigned long>(detail));
  }
  // Flushed after each line so that the results so far are already out if a later call into the
  // engine brings the process down.
  std::fflush(stdout);
}

// Runs a program of the system (regsvr32, reg) and gives its exit code.
DWORD Run(std::wstring commandLine) {
  // Its output is not this program's: it goes nowhere.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // The handle has to be inheritable, and CreateProcessW is told to inherit handles, because the
  // child uses this same handle value for its standard streams.
  HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nowhere;
  startup.hStdOutput = nowhere;
  startup.hStdError = nowhere;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line it is given, which is why the string is taken
  // by value and passed through data(). With no application name, the program is found from the
  // first word of the command line.
  const BOOL started =
      CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(nowhere);
  // The added bit marks a program that never started and keeps the code apart from exit code 0:
  // error 2 (file not found) comes back as 0x10000002.
  if (!started) return GetLastError() | 0x10000000u;
  // There is no time limit here, so callers pass /s to regsvr32; a message box would otherwise
  // hold the wait until somebody closed it.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// The registry view of this process's bitness: a 32-bit client on 64-bit Windows sees the
// 32-bit classes, as ole32 does for it.
const wchar_t* RegView() { return sizeof(void*) == 8 ? L" /reg:64" : L" /reg:32"; }

// Gives 0 when reg.exe finds the key, or the named value in it. An empty `value` asks for the key
// alone. The value name goes in without quotes, so it must not contain spaces.
DWORD RegQuery(const std::wstring& key, const std::wstring& value = L"") {
  std::wstring command = L"reg.exe query \"" + key + L"\"";
  if (!value.empty()) command += L" /v " + value;
  return Run(command + RegView());
}

// A null `value` reads the key's default value. Every failure, including data too long for the
// buffer, gives "<missing>", so a comparison with the expected text fails without a separate error
// path.
std::wstring ReadText(HKEY root, const std::wstring& key, const wchar_t* value, DWORD* bytes = nullptr) {
  wchar_t buffer[1024] = {};
  // One character of the zeroed buffer is held back, so the text stays terminated whatever is read
  // into the other 2046 bytes.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  if (RegGetValueW(root, key.c_str(), value, RRF_RT_ANY | RRF_NOEXPAND, &type, buffer, &size) != ERROR_SUCCESS)
    return L"<missing>";
  if (bytes) *bytes = size;
  // The size counts the terminating null: "Apartment" gives 20 bytes, or 10 characters. Going
  // through c_str() cuts the string at that null; otherwise == L"Apartment" would compare 10
  // characters with 9 and fail.
  return std::wstring(buffer, size / sizeof(wchar_t)).c_str();
}

// Gives the braced registry form, 38 characters and a terminator, which fits the buffer.
std::wstring GuidText(const GUID& id) {
  wchar_t text[64] = {};
  StringFromGUID2(id, text, 64);
  return text;
}

// Case is ignored because class ids and file paths mean the same in either case.
bool SameText(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// GetShortPathNameW gives 0 on failure and the needed size when the buffer is too small; in both
// cases the path comes back as it was given.
std::wstring shortPathOf(const std::wstring& path) {
  wchar_t shortPath[MAX_PATH] = {};
  const DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  return length > 0 && length < MAX_PATH ? shortPath : path;
}

// The application's progress sink: counts the calls it gets.
class ProgressSink final : public IBackupProgress {
 public:
  // The out pointer is cleared before the interface id is looked at, so a refused caller gets
  // null, as COM requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != kIidBackupProgress) return E_NOINTERFACE;
    *object = static_cast<IBackupProgress*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }  // lives on the stack
  HRESULT STDMETHODCALLTYPE OnMessage(const wchar_t*) override { return ++calls, S_OK; }
  // The cancel flag is left as the caller set it, so this sink never asks for a cancellation.
  HRESULT STDMETHODCALLTYPE OnProgress(const wchar_t*, const wchar_t*, LONG, LONG, LONG*) override {
    return ++calls, S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnArchiveProgress(LONG, LONG*) override { return ++calls, S_OK; }
  HRESULT STDMETHODCALLTYPE OnRemoveProgress(LONG, LONG*) override { return ++calls, S_OK; }

  // Starts at 1 for the owner in wmain. The checks rely on this: 2 while the engine holds the
  // sink, 1 again once the engine is gone.
  ULONG references = 1;
  int calls = 0;
};

// Relative to HKEY_CLASSES_ROOT: CLSID\{DA10003F-B417-4DBE-A13A-AB798F48E4FD}.
const std::wstring kClsidKey = L"CLSID\\" + GuidText(kEngineClsid);
// Kept as arrays, not pointers, so that sizeof gives the byte count a REG_SZ write needs,
// terminator included: 22 bytes for "ClientTest".
constexpr wchar_t kDevice[] = L"ClientTest";
constexpr wchar_t kDataPath[] = L"C:\\ClientTest\\Data";

const std::wstring kAutoEnableKey =
    std::wstring(L"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\") + kDevice + L"\\EngineSettings\\ControlPanel\\CopyAnywhere";

// Creates the key when it is absent, so the session check doesn't depend on earlier settings of
// this user.
void WriteAutoEnable(DWORD value) {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, kAutoEnableKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  RegSetValueExW(key, L"AutoEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

DWORD ReadAutoEnable() {
  // 77 stays in place when the value is missing or not a DWORD, and then matches neither the 0 nor
  // the 1 that the session checks expect.
  DWORD value = 77, size = sizeof value;
  RegGetValueW(HKEY_CURRENT_USER, kAutoEnableKey.c_str(), L"AutoEnable", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

// Looks at the entries twice: reg.exe shows from a separate process that they exist, then ReadText
// compares their contents.
void CheckRegistration(const std::wstring& library) {
  Check(RegQuery(L"HKCR\\" + std::wstring(kEngineProgId)) == 0, "reg query finds the ProgID key");
  Check(RegQuery(L"HKCR\\" + std::wstring(kEngineProgId) + L"\\CLSID") == 0, "reg query finds ProgID\\CLSID");
  Check(RegQuery(L"HKCR\\" + kClsidKey + L"\\ProgID") == 0, "reg query finds CLSID\\{id}\\ProgID");
  Check(RegQuery(L"HKCR\\" + kClsidKey + L"\\InProcServer32", L"ThreadingModel") == 0,
        "reg query finds InProcServer32's ThreadingModel");

  Check(SameText(ReadText(HKEY_CLASSES_ROOT, kEngineProgId, nullptr), kEngineProgId), "ProgID's default is the ProgID");
  Check(SameText(ReadText(HKEY_CLASSES_ROOT, std::wstring(kEngineProgId) + L"\\CLSID", nullptr), GuidText(kEngineClsid)),
        "ProgID\\CLSID names the class id");
  Check(SameText(ReadText(HKEY_CLASSES_ROOT, kClsidKey, nullptr), kEngineProgId), "CLSID\\{id} default is the ProgID");
  Check(SameText(ReadText(HKEY_CLASSES_ROOT, kClsidKey + L"\\ProgID", nullptr), kEngineProgId),
        "CLSID\\{id}\\ProgID is the ProgID");
  // The registered path is expected in its short form; where no short form can be had, shortPathOf
  // gives the full path for the comparison.
  Check(SameText(ReadText(HKEY_CLASSES_ROOT, kClsidKey + L"\\InProcServer32", nullptr), shortPathOf(library)),
        "InProcServer32 is the library's short path");
  DWORD bytes = 0;
  Check(ReadText(HKEY_CLASSES_ROOT, kClsidKey + L"\\InProcServer32", L"ThreadingModel", &bytes) == L"Apartment",
        "ThreadingModel is Apartment");
}

// Registering again leaves the same entries, except that a ProgID default another program
// wrote is kept.
void ReRegisterOverAnotherProgIdText(const std::wstring& library) {
  constexpr wchar_t kOther[] = L"Another program's text";
  HKEY key = nullptr;
  // Opens the key without creating it, so the library must already be registered at this point.
  RegOpenKeyExW(HKEY_CLASSES_ROOT, kEngineProgId, 0, KEY_WRITE, &key);
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kOther), sizeof kOther);
  RegCloseKey(key);
  Check(Run(L"regsvr32.exe /s \"" + library + L"\"") == 0, "regsvr32 registers the library again");
  Check(ReadText(HKEY_CLASSES_ROOT, kEngineProgId, nullptr) == kOther, "registering again keeps another ProgID text");
  Check(SameText(ReadText(HKEY_CLASSES_ROOT, std::wstring(kEngineProgId) + L"\\CLSID", nullptr), GuidText(kEngineClsid)) &&
            SameText(ReadText(HKEY_CLASSES_ROOT, kClsidKey + L"\\InProcServer32", nullptr), shortPathOf(library)) &&
            ReadText(HKEY_CLASSES_ROOT, kClsidKey + L"\\InProcServer32", L"ThreadingModel") == L"Apartment",
        "registering again leaves the other entries as they were");
}

// S_OK says only that the call was carried out; the outcome is in `result`. It is set to 12345
// before each such call, so a method that fails to write it can't pass on the value left by the
// one before.
void DriveEngine(ISimpleBackupProcess* engine, ProgressSink& sink) {
  LONG result = 12345;
  HRESULT hr = engine->Connect(&result, &sink);
  // This client has no device link registered: Connect answers S_OK and gives the reason.
  Check(hr == S_OK && result == REGDB_E_CLASSNOTREG, "Connect without a device link: S_OK, result REGDB_E_CLASSNOTREG",
        result);

  result = 12345;
  hr = engine->SetTimeout(&result, 1000);
  Check(hr == S_OK && result == E_UNEXPECTED, "SetTimeout without a link: result E_UNEXPECTED", result);

  // The buffer starts with a marker text, so the comparison also proves that the method wrote to
  // it. The expected text is C:\ClientTest\Data\Backup\, built on the DataPath that SetUpSettings
  // stored.
  wchar_t pcPath[260];
  lstrcpyW(pcPath, L"untouched");
  hr = engine->GetBackupPath(nullptr, pcPath);
  Check(hr == S_OK && SameText(pcPath, std::wstring(kDataPath) + L"\\Backup\\"),
        "GetBackupPath(null) is the data path's Backup folder");

  wchar_t drives[260];
  lstrcpyW(drives, L"untouched");
  result = 12345;
  hr = engine->GetDrives(&result, drives, 0);
  Check(hr == S_OK && result == E_UNEXPECTED && lstrcmpW(drives, L"untouched") == 0,
        "GetDrives without a link: result E_UNEXPECTED, drives left alone", result);

  wchar_t name[260];
  lstrcpyW(name, L"untouched");
  result = 12345;
  hr = engine->GetDriveName(&result, L'C', name, 260);
  Check(hr == S_OK && result == E_UNEXPECTED && lstrcmpW(name, L"untouched") == 0,
        "GetDriveName without a link: result E_UNEXPECTED, name left alone", result);
  result = 12345;
  hr = engine->ApplyDriveText(&result, L'C', L"text");
  Check(hr == S_OK && result == E_UNEXPECTED, "ApplyDriveText without a link: result E_UNEXPECTED", result);
  LONG backup = 77;
  result = 12345;
  hr = engine->GetDriveBackup(&result, L'C', &backup);
  Check(hr == S_OK && result == E_UNEXPECTED && backup == 77, "GetDriveBackup without a link: E_UNEXPECTED, backup left alone",
        result);
  result = 12345;
  hr = engine->SetDriveBackup(&result, L'C', 0);
  Check(hr == S_OK && result == E_UNEXPECTED, "SetDriveBackup without a link: result E_UNEXPECTED", result);

  // A session switches AutoEnable off while it lasts, whatever the socket answers.
  WriteAutoEnable(1);
  result = 12345;
  // AutoEnable was just set to 1, so reading 0 here shows that the session changed it, and reading
  // 1 after EndSession shows that it was put back.
  hr = engine->BeginSession(&result, L"client");
  Check(hr == S_OK && result == 0 && ReadAutoEnable() == 0, "BeginSession: result 0, AutoEnable switched off", result);
  result = 12345;
  hr = engine->EndSession(&result);
  Check(hr == S_OK && result == 0 && ReadAutoEnable() == 1, "EndSession: result 0, AutoEnable switched on again", result);

  result = 12345;
  hr = engine->ScanDevice(&result, L"C");
  Check(hr == S_OK && result == E_UNEXPECTED, "ScanDevice without a link: result E_UNEXPECTED", result);
  result = 12345;
  hr = engine->RunBackup(&result);
  Check(hr == S_OK && result == 2250, "RunBackup without a link: result 2250 (not connected)", result);
  result = 12345;
  // The one call here whose `result` is expected to keep the 12345 marker.
  hr = engine->ClearProblem(&result, 0);
  Check(hr == S_OK && result == 12345, "ClearProblem answers S_OK and leaves its result alone");

  // Both markers and the text must be overwritten: an empty list is reported as zeros and an empty
  // path, not by leaving the arguments alone.
  WORD kind = 77;
  LONG code = 77;
  wchar_t path[260];
  lstrcpyW(path, L"untouched");
  engine->ResetProblems();
  hr = engine->NextProblem(&kind, &code, path);
  Check(hr == S_OK && kind == 0 && code == 0 && path[0] == L'\0', "NextProblem on an empty session: 0, 0, \"\"");
  Check(engine->ClearSession() == S_OK, "ClearSession answers S_OK");

  IUnknown* unknown = nullptr;
  Check(engine->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)) == S_OK && unknown,
        "QueryInterface answers IUnknown");
  // Gives back the reference QueryInterface added; otherwise the Release in wmain that is checked
  // for 0 would give 1.
  if (unknown) unknown->Release();
  // Starts as a non-null value so that the check can see a refused QueryInterface clear it.
  void* other = reinterpret_cast<void*>(1);
  Check(engine->QueryInterface(IID_IClassFactory, &other) == E_NOINTERFACE && other == nullptr,
        "QueryInterface refuses another interface");
  // One reference is wmain's own and one the engine's, which it keeps even though Connect gave an
  // error as its result.
  Check(sink.references == 2, "the engine holds one reference on the sink", sink.references);
}

// The module that holds an object's code, or null once it is unloaded.
HMODULE ModuleAt(const void* address) {
  HMODULE module = nullptr;
  // The lookup must not add a reference to the module, or the test itself would keep the library
  // loaded and the later unload check would fail.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCWSTR>(address), &module);
  return module;
}

// Names ClientTest as the backup device and gives that device its data path, from which
// DriveEngine expects GetBackupPath to build its answer.
void SetUpSettings() {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Corvanta\\B417PhoneDock\\EngineSettings\\Backup\\Device", 0, nullptr, 0,
                  KEY_WRITE, nullptr, &key, nullptr);
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kDevice), sizeof kDevice);
  RegCloseKey(key);
  RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(L"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\") + kDevice).c_str(),
                  0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  RegSetValueExW(key, L"DataPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(kDataPath), sizeof kDataPath);
  RegCloseKey(key);
}

}  // namespace

// Exit code 2 is kept for wrong usage, apart from 1 for failed checks. The steps depend on their
// order: register, set up, create, drive, release, unload, unregister.
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: engine_client <path of dabackup-engine.dll>\n");
    return 2;
  }
  wchar_t full[MAX_PATH] = {};
  // The path is made absolute because it is later compared with the registered path and with the
  // loaded module's path.
  GetFullPathNameW(argv[1], MAX_PATH, full, nullptr);
  const std::wstring library = full;

  Check(Run(L"regsvr32.exe /s \"" + library + L"\"") == 0, "regsvr32 registers the library");
  CheckRegistration(library);
  ReRegisterOverAnotherProgIdText(library);
  SetUpSettings();

  // A single-threaded apartment matches the class's ThreadingModel, so creation gives a direct
  // pointer instead of a proxy. The method table read below is then the engine's own and leads to
  // its library.
  Check(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)), "CoInitializeEx");
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(kEngineProgId, &clsid);
  Check(hr == S_OK && IsEqualCLSID(clsid, kEngineClsid), "CLSIDFromProgID gives the engine's class id", hr);

  ISimpleBackupProcess* engine = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIidSimpleBackupProcess, reinterpret_cast<void**>(&engine));
  Check(hr == S_OK && engine, "CoCreateInstance by ProgID gives ISimpleBackupProcess", hr);
  // The engine's code: the first entry of its interface's table of methods.
  const void* code = engine ? (*reinterpret_cast<void***>(engine))[0] : nullptr;
  wchar_t loaded[MAX_PATH] = {};
  if (HMODULE module = ModuleAt(code)) GetModuleFileNameW(module, loaded, MAX_PATH);
  // The loader may report the path in the registered short form or in the long form, so either is
  // accepted. Without an engine `code` is null and the check fails.
  Check(code && SameText(loaded, shortPathOf(library)) ? true : code && SameText(loaded, library),
        "the engine's code is in the registered library");
  // Declared outside the block that uses the engine because the engine holds a pointer to it until
  // its own last Release.
  ProgressSink sink;
  if (engine) {
    DriveEngine(engine, sink);
    // A delay of 0 asks for unloading at once, without COM's usual waiting time, so only the
    // living engine can be what keeps the library loaded.
    CoFreeUnusedLibrariesEx(0, 0);
    Check(ModuleAt(code) != nullptr, "CoFreeUnusedLibraries keeps the library while the engine lives");
    Check(engine->Release() == 0, "the last Release gives 0");
    Check(sink.references == 1, "the engine's last Release gives back its reference on the sink", sink.references);
  }
  // The same call again, now with no engine left. From here `code` serves only as an address to
  // look up; it must not be called or read.
  CoFreeUnusedLibrariesEx(0, 0);
  Check(code && ModuleAt(code) == nullptr, "CoFreeUnusedLibraries unloads the library once the engine is gone");

  Check(Run(L"regsvr32.exe /s /u \"" + library + L"\"") == 0, "regsvr32 /u unregisters the library");
  Check(RegQuery(L"HKCR\\" + kClsidKey) != 0, "reg query no longer finds CLSID\\{id}");
  Check(RegQuery(L"HKCR\\" + std::wstring(kEngineProgId)) != 0, "reg query no longer finds the ProgID");
  // The old pointer is dead after Release; clearing it also lets the check below confirm that the
  // failed creation gives no object.
  engine = nullptr;
  // Uses the class id directly, so this tests the CLSID entry by itself; the ProgID lookup is
  // tested separately after it.
  hr = CoCreateInstance(kEngineClsid, nullptr, CLSCTX_INPROC_SERVER, kIidSimpleBackupProcess,
                        reinterpret_cast<void**>(&engine));
  Check(hr == REGDB_E_CLASSNOTREG && engine == nullptr, "creation after unregistering: REGDB_E_CLASSNOTREG", hr);
  hr = CLSIDFromProgID(kEngineProgId, &clsid);
  Check(FAILED(hr), "the ProgID is no longer known", hr);
  CoUninitialize();

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
