// The connection every handset command starts with: the folder handset named on the command line
// or by DABACKUP_HANDSET, the components registered when they are missing, and an engine created
// by ProgID and connected, released again at the end.

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/commands.h"
#include "app/component_client.h"
#include "app/exit_codes.h"
#include "platform/com/com_runtime.h"

namespace dab::app {
namespace {

constexpr char kHandsetVariable[] = "DABACKUP_HANDSET";

}  // namespace

int WithConnectedEngine(const AppContext& context, const std::string& handsetFolder, IUnknown* progress,
                        const std::function<int(ISimpleBackupProcess& engine)>& work) {
  std::string folder = handsetFolder;
  if (folder.empty()) {
    const char* named = std::getenv(kHandsetVariable);
    folder = named ? named : "";
  }
  if (folder.empty()) return context.Fail(kExitUsage, "name the handset folder with --handset DIR or DABACKUP_HANDSET");
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    return context.Fail(kExitFailed, "the handset folder " + folder + " does not exist or is not a folder");
  // The folder handset's library finds its folder in the environment, as a device driver would
  // find its device.
  setenv(kHandsetVariable, std::filesystem::absolute(folder, error).c_str(), 1);
  if (int rc = context.CheckRegistry()) return rc;

  std::string why;
  if (!RegisterMissingComponents(&why)) return context.Fail(kExitFailed, why);
  int exitCode = kExitFailed;
  {
    ComPtr<ISimpleBackupProcess> engine;
    if (FAILED(CreateEngine(&engine, &why))) return context.Fail(kExitFailed, why);
    LONG result = 0;
    engine->Connect(&result, progress);
    if (result != 0)
      return context.Fail(kExitFailed, "cannot connect to the handset in " + folder + " (" + HexResult(result) +
                                           "): check that it holds one folder per drive (C, D, ...) and that its "
                                           "handset.ini is sound");
    exitCode = work(*engine.Get());
  }
  FreeUnusedComponents();
  return exitCode;
}

}  // namespace dab::app
