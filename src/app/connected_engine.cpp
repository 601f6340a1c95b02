// The connection every handset command starts with: the folder handset named on the command line
// or by DABACKUP_HANDSET, the components registered when they are missing, and an engine created
// by ProgID and connected (or, for the tools that write to the handset, the device link created by
// class id), released again at the end.

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/commands.h"
#include "app/component_client.h"
#include "app/exit_codes.h"
#include "platform/com/com_runtime.h"
#include "tools/device_link.h"

namespace dab::app {
namespace {

constexpr char kHandsetVariable[] = "DABACKUP_HANDSET";

// Finds the handset folder, hands it to the folder handset's library and registers what is
// missing; kExitSuccess, or the failure reported.
int PrepareHandset(const AppContext& context, const std::string& handsetFolder) {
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
  return kExitSuccess;
}

}  // namespace

bool HandsetNamed(const std::string& handsetFolder) {
  const char* named = std::getenv(kHandsetVariable);
  return !handsetFolder.empty() || (named != nullptr && *named != '\0');
}

int WithConnectedEngine(const AppContext& context, const std::string& handsetFolder, IUnknown* progress,
                        const std::function<int(ISimpleBackupProcess& engine)>& work) {
  if (int rc = PrepareHandset(context, handsetFolder)) return rc;
  std::string why;
  int exitCode = kExitFailed;
  {
    ComPtr<ISimpleBackupProcess> engine;
    if (FAILED(CreateEngine(&engine, &why))) return context.Fail(kExitFailed, why);
    LONG result = 0;
    engine->Connect(&result, progress);
    if (result != 0)
      return context.Fail(kExitFailed, "cannot connect to the handset in " + std::string(std::getenv(kHandsetVariable)) +
                                           " (" + HexResult(result) +
                                           "): check that it holds one folder per drive (C, D, ...) and that its "
                                           "handset.ini is sound");
    exitCode = work(*engine.Get());
  }
  FreeUnusedComponents();
  return exitCode;
}

int WithDeviceLink(const AppContext& context, const std::string& handsetFolder,
                   const std::function<int(const ComPtr<IDeviceLink>& link)>& work) {
  if (int rc = PrepareHandset(context, handsetFolder)) return rc;
  int exitCode = kExitFailed;
  {
    ComPtr<IDeviceLink> link;
    if (HRESULT hr = tools::CreateDeviceLink(&link); FAILED(hr))
      return context.Fail(kExitFailed, "cannot reach the handset in " + std::string(std::getenv(kHandsetVariable)) +
                                           ": the device link cannot be created (" + HexResult(hr) +
                                           "); check that it holds one folder per drive (C, D, ...) and that its "
                                           "handset.ini is sound");
    exitCode = work(link);
  }
  FreeUnusedComponents();
  return exitCode;
}

}  // namespace dab::app
