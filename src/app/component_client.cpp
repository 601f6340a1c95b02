/*
 * Finds the engine and folder handset libraries on disk, registers their classes and creates the
 * engine through that registration. Each class's registered file is compared with the library
 * found for the running program, and a library is registered again when one of its classes is
 * missing, incomplete or points elsewhere. CreateEngine looks the engine up by its ProgID, so
 * registration has to come first.
 */
#include "app/component_client.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "interfaces/device_link.h"
#include "interfaces/router_socket.h"
#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/com/com_runtime.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"

namespace dab::app {
namespace {

namespace fs = std::filesystem;

// The folder of the running program (found without the registry, which may not be chosen yet).
fs::path ProgramFolder() {
  std::error_code error;
  // On Linux this link leads to the running executable. If it cannot be read, the empty path makes
  // the callers fall back to the paths set at build time.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

// The library named `fileName` beside the executable or in ../lib/dabackup (where the build and
// an install put it), else `builtPath`.
std::string FindLibrary(const char* fileName, const char* builtPath) {
  if (const fs::path folder = ProgramFolder(); !folder.empty()) {
    // The first match wins, so a library beside the program goes before an installed one. For a
    // program in /usr/bin the second candidate is /usr/lib/dabackup.
    for (const fs::path& candidate : {folder / fileName, folder / ".." / "lib" / "dabackup" / fileName}) {
      std::error_code error;
      if (fs::is_regular_file(candidate, error)) return fs::weakly_canonical(candidate, error).string();
    }
  }
  // Returned without a check that the file exists; a missing one shows up when it is registered.
  return builtPath;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // Compares the files themselves, not their spelling, so a path through a symbolic link still
  // matches. An error counts as different.
  return fs::equivalent(a, b, error) && !error;
}

}  // namespace

std::string SampleHandsetFolder() {
  if (const fs::path folder = ProgramFolder(); !folder.empty()) {
    const fs::path installed = folder / ".." / "share" / "dabackup" / "handset";
    std::error_code error;
    if (fs::is_directory(installed, error)) return fs::weakly_canonical(installed, error).string();
  }
  return DABACKUP_SAMPLE_HANDSET;
}

ComponentLibrary EngineLibrary() {
  return {"engine", FindLibrary("libdabackup.so", DABACKUP_ENGINE_LIBRARY), {CLSID_CQDBKSimpleBackupProcess}};
}

ComponentLibrary HandsetLibrary() {
  return {"folder handset", FindLibrary("libdabackup_handset.so", DABACKUP_HANDSET_LIBRARY),
          {CLSID_DeviceLink, CLSID_mRouterSock}};
}

namespace {

// A class is registered for `library` once its InProcServer32 names that file and has its
// ThreadingModel, the last value its registration writes: a registration cut short (a kill while
// the first run registers) is then done again rather than left half made.
bool IsClassRegistered(const CLSID& clsid, const std::string& library) {
  reg::UniqueKey key;
  const std::u16string server = u"CLSID\\" + FormatGuid(clsid) + u"\\InProcServer32";
  if (reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, server, key.Put()) != ERROR_SUCCESS) return false;
  std::u16string path, threadingModel;
  if (reg::GetStringValue(key.Get(), u"", &path) != ERROR_SUCCESS) return false;
  if (reg::GetStringValue(key.Get(), u"ThreadingModel", &threadingModel) != ERROR_SUCCESS) return false;
  const std::string registered = text::ToUtf8Lossy(path);
  std::error_code error;
  // A registered file that is gone or is another copy of the library counts as not registered, so
  // the entry is written anew, for instance after the program has moved.
  return fs::is_regular_file(registered, error) && SameFile(registered, library);
}

}  // namespace

bool IsRegistered(const ComponentLibrary& library) {
  for (const CLSID& clsid : library.classes) {
    if (!IsClassRegistered(clsid, library.path)) return false;
  }
  return true;
}

// Libraries already in order are skipped. The first failure ends the loop and fills *error; a
// library registered before it stays registered.
bool RegisterMissingComponents(std::string* error, bool quietly) {
  for (const ComponentLibrary& library : {EngineLibrary(), HandsetLibrary()}) {
    if (IsRegistered(library)) continue;
    const HRESULT hr = RegisterServerLibrary(library.path.c_str());
    if (FAILED(hr)) {
      *error = std::string("cannot register the ") + library.what + " library: " + com::LastErrorText() +
               " (" + HexResult(hr) + "). Rebuild dabackup or run 'dabackup register'.";
      return false;
    }
    // Written to standard error to keep it out of the results on standard output.
    if (!quietly) std::fprintf(stderr, "dabackup: registered the %s library %s\n", library.what, library.path.c_str());
  }
  return true;
}

// On failure *error holds a message for the user and the HRESULT is returned. The two steps have
// separate messages: an unknown ProgID means registration is needed, while a failed creation gives
// the runtime's own error text.
HRESULT CreateEngine(ComPtr<ISimpleBackupProcess>* engine, std::string* error) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(kEngineProgId, &clsid);
  if (FAILED(hr)) {
    *error = "the engine is not registered (ProgID " + text::ToUtf8Lossy(kEngineProgId) +
             " not found); run 'dabackup register'";
    return hr;
  }
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISimpleBackupProcess, engine->PutVoid());
  if (FAILED(hr)) *error = "cannot create the engine: " + com::LastErrorText() + " (" + HexResult(hr) + ")";
  return hr;
}

void FreeUnusedComponents() { CoFreeUnusedLibraries(); }

std::string HexResult(LONG result) {
  char buffer[16];
  // The cast shows a negative result in its usual form: -2147467259 becomes 0x80004005.
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(result));
  return buffer;
}

}  // namespace dab::app
