#pragma once
// How dabackup reaches its components, as any client would: the engine by its ProgID through
// the class registry (ProgID → CLSID → InProcServer32 → the library → its class factory), and
// the folder handset by the class ids of the device link and the router socket.

#include <string>
#include <vector>

#include "interfaces/simple_backup_process.h"
#include "platform/base/com_ptr.h"

namespace dab::app {

struct AppContext;

struct ComponentLibrary {
  const char* what;       // "engine", "folder handset"
  std::string path;       // host path of the shared library
  std::vector<CLSID> classes;  // every class the library registers
};

// The engine library (libdabackup) and the folder handset library, found beside the executable
// (or in ../lib/dabackup), else where the build put them.
ComponentLibrary EngineLibrary();
ComponentLibrary HandsetLibrary();

// The sample handset the demo copies: the installed one (../share/dabackup/handset beside the
// program), else the one of the source tree the program was built from.
std::string SampleHandsetFolder();

// True when every class of `library` is registered whole and its InProcServer32 names `library`
// itself (an existing file).
bool IsRegistered(const ComponentLibrary& library);

// Registers each library whose class is missing from the registry or registered for another
// file (a build or an install moved or removed, another copy of dabackup), and says so on
// standard error unless `quietly`. Returns false (with the reason in *error) when a library
// cannot register itself.
bool RegisterMissingComponents(std::string* error, bool quietly = false);

// Creates a new engine by ProgID. On failure returns the HRESULT and explains it in *error.
HRESULT CreateEngine(ComPtr<ISimpleBackupProcess>* engine, std::string* error);

// An HRESULT (or any 32-bit status) as people look it up: "0x80004005".
std::string HexResult(LONG result);

// Releases what the class registry loaded and no longer needs (the engine library after the
// last engine is gone).
void FreeUnusedComponents();

}  // namespace dab::app
