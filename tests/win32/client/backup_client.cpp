// A client that backs up a handset through the engine component, knowing only its published
// interface (backup_interfaces.h) and the folder handset's class ids: it registers both
// libraries with regsvr32, checks their keys with reg query, points the folder handset at a copy
// of the sample handset, creates the engine by ProgID through ole32, and drives Connect,
// GetDrives, ScanDevice, RunBackup and NextProblem. It checks the copies in the data folder and
// the catalogue (read with SQLite), backs up a changed file into the first archive level, sees
// both libraries unload, and unregisters them.
//
//   backup_client.exe <engine library> <handset library> <sample handset folder>
//
// Prints one line per check and "N passed, M failed"; exits 0 only when every check passed.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backup_interfaces.h"
#include "sqlite3.h"

namespace {

// The folder handset's classes, as its library publishes them.
// {DA100021-B417-4DBE-A13A-AB798F48E4FD}
constexpr CLSID kDeviceLinkClsid = {0xDA100021, 0xB417, 0x4DBE, {0xA1, 0x3A, 0xAB, 0x79, 0x8F, 0x48, 0xE4, 0xFD}};
// {DA100070-B417-4DBE-A13A-AB798F48E4FD}
constexpr CLSID kRouterSocketClsid = {0xDA100070, 0xB417, 0x4DBE, {0xA1, 0x3A, 0xAB, 0x79, 0x8F, 0x48, 0xE4, 0xFD}};

// Changed by Check alone; wmain prints both at the end and takes the exit code from the second.
int passed = 0;
int failed = 0;

// The detail appears only on failure and in hexadecimal, so a count or kind passed here reads that
// way too: 77 prints as 0x0000004D. A failed check does not stop the run.
void Check(bool ok, const char* what, long detail = 0) {
  if (ok) {
    ++passed;
    std::printf("ok      %s\n", what);
  } else {
    ++failed;
    std::printf("FAILED  %s (0x%08lX)\n", what, static_cast<unsigned long>(detail));
  }
  // Output to a pipe or file is buffered; flushing keeps the lines so far if a later call into a
  // library ends the process.
  std::fflush(stdout);
}

// Runs a program of the system (regsvr32, reg) with its output going nowhere; its exit code.
DWORD Run(std::wstring commandLine) {
  // The handle must be inheritable, and CreateProcessW must be told to pass handles on, or the
  // child could not use it as its output.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles set below are ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nowhere;
  startup.hStdOutput = nowhere;
  startup.hStdError = nowhere;
  PROCESS_INFORMATION process{};
  // With no application name the program is taken from the command line and looked up on the
  // search path. CreateProcessW may write into the command line, hence the string taken by value
  // and its writable buffer.
  const BOOL started =
      CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // The child holds its own inherited handle by now, so this one can go at once.
  CloseHandle(nowhere);
  // The added bit keeps a program that did not start apart from an ordinary exit code, and never
  // gives 0: error 2 comes back as 0x10000002.
  if (!started) return GetLastError() | 0x10000000u;
  WaitForSingleObject(process.hProcess, INFINITE);
  // Starts as a failure, so the result is not 0 if the exit code cannot be read.
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// On 64-bit Windows class keys are kept apart for 32-bit and 64-bit programs. The client loads
// libraries of its own width, so reg.exe is told to look in the view that matches the size of the
// client's pointers.
const wchar_t* RegView() { return sizeof(void*) == 8 ? L" /reg:64" : L" /reg:32"; }

// Gives reg.exe's exit code, 0 when the key or value is there. The key is quoted and the value's
// name is not, so a value name with a space would not work.
DWORD RegQuery(const std::wstring& key, const std::wstring& value = L"") {
  std::wstring command = L"reg.exe query \"" + key + L"\"";
  if (!value.empty()) command += L" /v " + value;
  return Run(command + RegView());
}

// The text has braces and takes 38 characters and a terminator, the form in which keys below CLSID
// are named.
std::wstring GuidText(const GUID& id) {
  wchar_t text[64] = {};
  StringFromGUID2(id, text, 64);
  return text;
}

// The paths go into another program's command line, so they are made independent of the current
// folder.
std::wstring FullPath(const wchar_t* path) {
  wchar_t full[MAX_PATH] = {};
  GetFullPathNameW(path, MAX_PATH, full, nullptr);
  return full;
}

// With a length of -1 the size counts the terminator: "abc" gives 4, and the string is made 3
// long, the terminator falling on the string's own. An empty text gives 1 and needs no second
// call; a failed conversion gives 0 and an empty string.
std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  return out;
}

// A missing file and an empty one both come back as an empty string; a caller that must tell them
// apart passes `found`. Sharing for reading only makes the open fail while some other handle has
// the file open for writing.
std::string ReadAll(const std::wstring& path, bool* found = nullptr) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (found) *found = file != INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// Replaces what the file held. Comparing the bytes written with the size catches a write that
// succeeded only in part.
bool WriteAll(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

// Copies a folder tree with the files' times (CopyFileW keeps the last-write time).
bool CopyTree(const std::wstring& from, const std::wstring& to) {
  // Makes one level only, so the parent of `to` must exist. A folder that is already there is
  // accepted and filled.
  if (!CreateDirectoryW(to.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring source = from + L"\\" + name, target = to + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The recursive call stands on the left so that it runs even when an earlier entry failed;
      // the other way round, && would skip the rest of the tree.
      ok = CopyTree(source, target) && ok;
    } else if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
      // Read before printf, which may change the thread's last error.
      const DWORD error = GetLastError();
      std::printf("        %s %s: error %lu\n", error == ERROR_INVALID_NAME ? "left out, a name Windows does not allow:" :
                  "cannot copy", Utf8(source).c_str(), error);
      // The sample's name with a TAB can be a file on Linux, not on Windows.
      if (error != ERROR_INVALID_NAME) ok = false;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return ok;
}

// Goes depth first, because RemoveDirectoryW takes only empty folders. A folder that does not
// exist gives no listing and the last call simply fails, so it can be called before anything was
// made.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // Following these two would go round in the same folder or climb out above it.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      // DeleteFileW refuses a read-only file, and the backup is expected to leave at least one
      // such copy.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
      else DeleteFileW(path.c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

// Moves a file's last-write time by `seconds`.
bool ShiftLastWrite(const std::wstring& path, long long seconds) {
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME written{};
  GetFileTime(file, nullptr, nullptr, &written);
  // A file time counts units of 100 nanoseconds in two halves. Joining them in 64 bits lets the
  // sum carry from the low half to the high one: 3600 seconds add 36,000,000,000 units, more than
  // the low half holds. Negative seconds also work, as the unsigned sum wraps round.
  ULARGE_INTEGER ticks{};
  ticks.LowPart = written.dwLowDateTime;
  ticks.HighPart = written.dwHighDateTime;
  ticks.QuadPart += static_cast<ULONGLONG>(seconds) * 10'000'000ull;
  written.dwLowDateTime = ticks.LowPart;
  written.dwHighDateTime = ticks.HighPart;
  const BOOL ok = SetFileTime(file, nullptr, nullptr, &written);
  CloseHandle(file);
  return ok;
}

// Counts the calls the engine makes back into the client and answers S_OK to each. It stands on
// wmain's stack, so its reference count frees nothing and serves as evidence: it starts at 1 for
// the client and must be 1 again once the engine is released.
class ProgressSink final : public IBackupProgress {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != kIidBackupProgress) return E_NOINTERFACE;
    *object = static_cast<IBackupProgress*>(this);
    // The caller gets a reference of its own with the pointer, as COM requires, and has to release
    // it.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }  // lives on the stack
  HRESULT STDMETHODCALLTYPE OnMessage(const wchar_t*) override { return ++messages, S_OK; }
  // The count is raised and the comma then yields S_OK. The LONG* is left as it came, here and in
  // the two methods below.
  HRESULT STDMETHODCALLTYPE OnProgress(const wchar_t*, const wchar_t*, LONG, LONG, LONG*) override {
    return ++progress, S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnArchiveProgress(LONG, LONG*) override { return ++progress, S_OK; }
  HRESULT STDMETHODCALLTYPE OnRemoveProgress(LONG, LONG*) override { return ++progress, S_OK; }

  ULONG references = 1;
  int messages = 0;
  int progress = 0;
};

// Used as the device's registry key and as the catalogue's file name, so the two have to agree:
// the client opens ClientBackup.mdb.
constexpr wchar_t kDevice[] = L"ClientBackup";

// Writes which device to back up and where its data folder is, before wmain creates the engine.
// Keys that exist are opened and their values replaced.
void SetUpSettings(const std::wstring& dataPath) {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Corvanta\\B417PhoneDock\\EngineSettings\\Backup\\Device", 0, nullptr, 0,
                  KEY_WRITE, nullptr, &key, nullptr);
  // A null name sets the key's default value. The size is in bytes and includes the terminator: 13
  // characters, 26 bytes.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kDevice), sizeof kDevice);
  RegCloseKey(key);
  RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(L"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\") + kDevice).c_str(),
                  0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  RegSetValueExW(key, L"DataPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(dataPath.c_str()),
                 static_cast<DWORD>((dataPath.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// The process environment and the C library's copy of it (which the libraries read).
void SetVariable(const wchar_t* name, const std::wstring& value) {
  SetEnvironmentVariableW(name, value.c_str());
  _wputenv((std::wstring(name) + L"=" + value).c_str());
}

void CheckHandsetRegistration() {
  for (const CLSID* id : {&kDeviceLinkClsid, &kRouterSocketClsid}) {
    const std::wstring key = L"HKCR\\CLSID\\" + GuidText(*id) + L"\\InProcServer32";
    Check(RegQuery(key) == 0, "reg query finds the folder handset class's InProcServer32");
    Check(RegQuery(key, L"ThreadingModel") == 0, "reg query finds the folder handset class's ThreadingModel");
  }
}

// The catalogue's record of a copy: level, size and checksum, by file name and folder path.
struct Record {
  bool found = false;
  int level = -1;
  // No file has this size, so a record that was not found fails a comparison of sizes even where
  // `found` is not looked at.
  long long size = -1;
  long long checksum = 0;
};

// Opens the engine's catalogue for reading only, so that checking cannot alter it. The object owns
// the connection and cannot be copied, since two owners would close it twice.
class Catalogue {
 public:
  explicit Catalogue(const std::wstring& path) {
    if (sqlite3_open_v2(Utf8(path).c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      // SQLite usually gives a handle even when opening fails, and it must still be closed. The
      // null set afterwards is what IsOpen and the queries test.
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  ~Catalogue() { sqlite3_close(db_); }
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;
  bool IsOpen() const { return db_ != nullptr; }

  // Any failure gives -1, so a query that could not run is not taken for a count of 0.
  long long Count(const char* sql) const {
    sqlite3_stmt* statement = nullptr;
    long long count = -1;
    if (db_ && sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
      count = sqlite3_column_int64(statement, 0);
    // Finalizing a null statement does nothing, so the paths where preparing failed or was skipped
    // need no case of their own.
    sqlite3_finalize(statement);
    return count;
  }

  // Names and folders are kept in tables of their own and joined by id; case is ignored for ASCII
  // letters. The drive is not part of the question, so a file looked up here should have a folder
  // and name found on one drive only.
  Record Find(const std::string& folderPath, const std::string& name, int level) const {
    Record record;
    sqlite3_stmt* statement = nullptr;
    const char* sql =
        "SELECT d.ArchiveLevel, d.FileSize, d.CheckSum FROM TFileDetails d JOIN TFilename n ON n.ID = d.Filename "
        "JOIN TFilePath p ON p.ID = d.FilePath WHERE n.Filename = ?1 COLLATE NOCASE AND p.FilePath = ?2 COLLATE NOCASE "
        "AND d.ArchiveLevel = ?3";
    if (db_ && sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(statement, 2, folderPath.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(statement, 3, level);
      // Without a row the record keeps its defaults, with `found` false.
      if (sqlite3_step(statement) == SQLITE_ROW) {
        record.found = true;
        record.level = sqlite3_column_int(statement, 0);
        record.size = sqlite3_column_int64(statement, 1);
        record.checksum = sqlite3_column_int64(statement, 2);
      }
    }
    sqlite3_finalize(statement);
    return record;
  }

 private:
  sqlite3* db_ = nullptr;
};

// One handset file the backup copies: its place on the handset and below the drive's folder.
struct Expected {
  const wchar_t* handset;  // below the handset copy
  const wchar_t* copy;     // below Backup
  const char* folderPath;  // the catalogue's folder path of the copy
  const char* name;
};

// These are all on drive C, whose copies go below Internal: C\Pictures\Album.dat is expected at
// Backup\Internal\Pictures\Album.dat, and its catalogue folder is just "Pictures", without drive
// or level.
constexpr Expected kCopied[] = {
    {L"C\\Documents\\Contract.txt", L"Internal\\Documents\\Contract.txt", "Documents", "Contract.txt"},
    {L"C\\Documents\\Letters\\To the bank.txt", L"Internal\\Documents\\Letters\\To the bank.txt",
     "Documents\\Letters", "To the bank.txt"},
    {L"C\\Documents\\Letters\\2005\\Holiday plan.txt", L"Internal\\Documents\\Letters\\2005\\Holiday plan.txt",
     "Documents\\Letters\\2005", "Holiday plan.txt"},
    {L"C\\Documents\\Reports\\Quarterly report.doc", L"Internal\\Documents\\Reports\\Quarterly report.doc",
     "Documents\\Reports", "Quarterly report.doc"},
    {L"C\\Pictures\\Album.dat", L"Internal\\Pictures\\Album.dat", "Pictures", "Album.dat"},
};

// The refused file's handset path: the fault plan makes the folder handset refuse it.
constexpr wchar_t kRefused[] = L"C:\\Documents\\Zero.txt";

// Expects the state after the first backup: each copy at level 0 with the handset's bytes and
// size, then the things that must be absent, which are a special file, an excluded folder and the
// refused file.
void CheckCopies(const std::wstring& handset, const std::wstring& data, const Catalogue& catalogue) {
  for (const Expected& file : kCopied) {
    bool found = false;
    const std::string original = ReadAll(handset + L"\\" + file.handset);
    const std::string copy = ReadAll(data + L"\\Backup\\" + file.copy, &found);
    // The check texts are the same for every file, so the path is printed ahead of them.
    std::printf("        %s\n", Utf8(file.copy).c_str());
    Check(found && copy == original, "the copy has the handset file's bytes");
    const Record record = catalogue.Find(file.folderPath, file.name, 0);
    Check(record.found && record.size == static_cast<long long>(original.size()),
          "the catalogue records the copy at level 0 with its size", static_cast<long>(record.size));
  }
  const DWORD contract = GetFileAttributesW((data + L"\\Backup\\Internal\\Documents\\Contract.txt").c_str());
  // A missing file gives INVALID_FILE_ATTRIBUTES, which has every bit set, so testing the
  // read-only bit alone would pass without a copy.
  Check(contract != INVALID_FILE_ATTRIBUTES && (contract & FILE_ATTRIBUTE_READONLY),
        "the read-only handset file's copy is read-only", static_cast<long>(contract));
  const DWORD empty = GetFileAttributesW((data + L"\\Backup\\Internal\\Documents\\Empty").c_str());
  Check(empty != INVALID_FILE_ATTRIBUTES && (empty & FILE_ATTRIBUTE_DIRECTORY), "the empty handset folder is made");
  Check(GetFileAttributesW((data + L"\\Backup\\Internal\\System\\Data\\smssegst.dat").c_str()) == INVALID_FILE_ATTRIBUTES,
        "the scan's special file is not copied");
  Check(GetFileAttributesW((data + L"\\Backup\\Internal\\System\\Temp").c_str()) == INVALID_FILE_ATTRIBUTES,
        "the folder the handset's exclusion list names is not copied");
  Check(GetFileAttributesW((data + L"\\Backup\\Internal\\Documents\\Zero.txt").c_str()) == INVALID_FILE_ATTRIBUTES,
        "the refused file has no copy");
  const Record album = catalogue.Find("Pictures", "Album.dat", 0);
  Check(album.found && album.checksum != 0, "the catalogue holds the copy's checksum");
  WIN32_FIND_DATAW memoryCard{};
  // A folder that exists lists at least its own entry, so this finds the folder itself whether or
  // not files are in it.
  HANDLE find = FindFirstFileW((data + L"\\Backup\\MemoryCard\\*").c_str(), &memoryCard);
  Check(find != INVALID_HANDLE_VALUE, "drive D is copied below its volume name");
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

// Reads the one problem the fault plan causes, clears it and reads again. It needs a finished
// backup and must come before the session is cleared, as BackUp does it.
void CheckProblems(ISimpleBackupProcess* engine) {
  engine->ResetProblems();
  // Starting values the engine is not expected to give, so an argument it leaves unwritten fails
  // the check.
  WORD kind = 77;
  LONG code = 77;
  wchar_t path[260] = {};
  HRESULT hr = engine->NextProblem(&kind, &code, path);
  Check(hr == S_OK && kind == 4 && code != 0, "NextProblem reports the refused file's transfer", kind);
  Check(lstrcmpiW(path, kRefused) == 0, "NextProblem names the refused file");
  LONG result = 12345;
  engine->ClearProblem(&result, 0);
  hr = engine->NextProblem(&kind, &code, path);
  // The end of the problems is told by the values, not by the HRESULT: still S_OK, with kind 0,
  // code 0 and an empty path. `path` held the refused file's name until now, so the empty text
  // must have been written by this call.
  Check(hr == S_OK && kind == 0 && code == 0 && path[0] == L'\0', "no further problem once it is cleared", kind);
}

// Follows the order a client has to keep: connect, ask for the drives, scan, back up, read the
// problems, and clear the session before scanning again. The second round shows what becomes of an
// older copy.
void BackUp(ISimpleBackupProcess* engine, ProgressSink& sink, const std::wstring& handset, const std::wstring& data) {
  // Set again before each checked call, so a result the engine does not write cannot pass for 0.
  LONG result = 12345;
  HRESULT hr = engine->Connect(&result, &sink);
  Check(hr == S_OK && result == 0, "Connect to the folder handset: result 0", result);

  wchar_t drives[260] = {};
  result = 12345;
  hr = engine->GetDrives(&result, drives, 0);
  Check(hr == S_OK && result == 0 && lstrcmpW(drives, L"CDZ") == 0, "GetDrives lists C, D and Z", result);
  std::printf("        drives: %s\n", Utf8(drives).c_str());

  result = 12345;
  // Takes drive letters in the form GetDrives returns them; Z is left out.
  hr = engine->ScanDevice(&result, L"CD");
  Check(hr == S_OK && result == 0, "ScanDevice of C and D: result 0", result);
  result = 12345;
  hr = engine->RunBackup(&result);
  Check(hr == S_OK && result == 0, "RunBackup: result 0", result);
  Check(sink.progress > 0, "the sink is told of the progress", sink.progress);

  {
    // The block closes this connection before the second backup has to write to the catalogue.
    const Catalogue catalogue(data + L"\\backup\\" + kDevice + L".mdb");
    Check(catalogue.IsOpen(), "the catalogue opens with SQLite");
    CheckCopies(handset, data, catalogue);
    Check(catalogue.Count("SELECT COUNT(*) FROM TFileDetails WHERE ArchiveLevel <> 0") == 0,
          "the first backup records nothing at an archive level");
  }
  CheckProblems(engine);

  // A changed file: its older copy moves to the first archive level.
  const std::wstring letter = handset + L"\\C\\Documents\\Letters\\To the bank.txt";
  // Read before the letter is overwritten; these bytes are what the archive level must hold
  // afterwards.
  const std::string before = ReadAll(letter);
  // The time is moved after the write, since writing sets it. An hour's step makes the change
  // plain by time as well as by content.
  Check(WriteAll(letter, "Dear bank, a changed letter.\r\n") && ShiftLastWrite(letter, 3600),
        "the handset's letter changes");
  Check(engine->ClearSession() == S_OK, "ClearSession");
  result = 12345;
  hr = engine->ScanDevice(&result, L"CD");
  Check(hr == S_OK && result == 0, "ScanDevice after the change: result 0", result);
  result = 12345;
  hr = engine->RunBackup(&result);
  Check(hr == S_OK && result == 0, "RunBackup after the change: result 0", result);
  bool found = false;
  // ReadAll runs first and sets `found`, which && then tests; the order matters.
  Check(ReadAll(data + L"\\Archive1\\Internal\\Documents\\Letters\\To the bank.txt", &found) == before && found,
        "the older copy is at the first archive level");
  Check(ReadAll(data + L"\\Backup\\Internal\\Documents\\Letters\\To the bank.txt") == "Dear bank, a changed letter.\r\n",
        "the new copy is in Backup");
  const Catalogue catalogue(data + L"\\backup\\" + kDevice + L".mdb");
  const Record archived = catalogue.Find("Documents\\Letters", "To the bank.txt", 1);
  Check(archived.found && archived.size == static_cast<long long>(before.size()),
        "the catalogue records the older copy at level 1", static_cast<long>(archived.size));
  // The new text has 28 characters and a line end of two, 30 bytes.
  Check(catalogue.Find("Documents\\Letters", "To the bank.txt", 0).size == 30,
        "the catalogue records the new copy at level 0");
  Check(engine->ClearSession() == S_OK, "ClearSession");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: backup_client <engine library> <handset library> <sample handset folder>\n");
    return 2;
  }
  const std::wstring engineLibrary = FullPath(argv[1]);
  const std::wstring handsetLibrary = FullPath(argv[2]);
  const std::wstring sample = FullPath(argv[3]);

  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // The process id keeps clients running at the same time out of each other's folders.
  const std::wstring work = std::wstring(temp) + L"dabackup-backup-client-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring handset = work + L"\\handset";
  const std::wstring data = work + L"\\Data";
  RemoveTree(work);
  CreateDirectoryW(work.c_str(), nullptr);
  // The backup runs against a copy because BackUp rewrites one of its letters; the sample stays as
  // it is.
  Check(CopyTree(sample, handset), "the sample handset is copied");

  Check(Run(L"regsvr32.exe /s \"" + engineLibrary + L"\"") == 0, "regsvr32 registers the engine library");
  Check(Run(L"regsvr32.exe /s \"" + handsetLibrary + L"\"") == 0, "regsvr32 registers the folder handset library");
  Check(RegQuery(L"HKCR\\" + std::wstring(kEngineProgId) + L"\\CLSID") == 0, "reg query finds the engine's ProgID");
  CheckHandsetRegistration();
  SetUpSettings(data);
  // Both variables are set before the engine is created, so they are in place when the libraries
  // load. The second reads refuse=-21:C:\Documents\Zero.txt and causes the problem CheckProblems
  // expects.
  SetVariable(L"DABACKUP_HANDSET", handset);
  SetVariable(L"DABACKUP_HANDSET_FAULTS", std::wstring(L"refuse=-21:") + kRefused);

  Check(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)), "CoInitializeEx");
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(kEngineProgId, &clsid);
  ISimpleBackupProcess* engine = nullptr;
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIidSimpleBackupProcess, reinterpret_cast<void**>(&engine));
  Check(hr == S_OK && engine, "CoCreateInstance by ProgID gives ISimpleBackupProcess", hr);
  // Declared outside the block below so that it outlives the engine, which may hold a reference
  // until its last Release.
  ProgressSink sink;
  if (engine) {
    BackUp(engine, sink, handset, data);
    // A delay of 0 asks for unused libraries to go now instead of after COM's usual wait.
    CoFreeUnusedLibrariesEx(0, 0);
    // Only asks whether a module of that name is loaded and does not load it. The names are fixed
    // here, so the libraries given as arguments must bear them for these checks to mean anything.
    Check(GetModuleHandleW(L"dabackup-handset.dll") != nullptr,
          "CoFreeUnusedLibraries keeps the folder handset library while the engine holds its device link");
    Check(engine->Release() == 0, "the last Release gives 0");
    Check(sink.references == 1, "the engine gives back its reference on the sink", sink.references);
  }
  CoFreeUnusedLibrariesEx(0, 0);
  Check(GetModuleHandleW(L"dabackup-engine.dll") == nullptr, "CoFreeUnusedLibraries unloads the engine library");
  CoFreeUnusedLibrariesEx(0, 0);
  Check(GetModuleHandleW(L"dabackup-handset.dll") == nullptr, "CoFreeUnusedLibraries unloads the folder handset library");

  Check(Run(L"regsvr32.exe /s /u \"" + handsetLibrary + L"\"") == 0, "regsvr32 /u unregisters the folder handset library");
  Check(Run(L"regsvr32.exe /s /u \"" + engineLibrary + L"\"") == 0, "regsvr32 /u unregisters the engine library");
  Check(RegQuery(L"HKCR\\CLSID\\" + GuidText(kDeviceLinkClsid)) != 0, "reg query no longer finds the device link class");
  IUnknown* link = nullptr;
  // Asks COM itself, beyond the registry check above. The library was unloaded before, so no class
  // object of it is left to answer.
  hr = CoCreateInstance(kDeviceLinkClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&link));
  Check(hr == REGDB_E_CLASSNOTREG && link == nullptr, "creating the device link after unregistering: REGDB_E_CLASSNOTREG",
        hr);
  // Comes after the engine has been released, as no interface pointer may be used once COM is
  // closed.
  CoUninitialize();
  RemoveTree(work);

  std::printf("%d passed, %d failed\n", passed, failed);
  // 1 stands for failed checks, while 2 was given above for wrong arguments.
  return failed == 0 ? 0 : 1;
}
