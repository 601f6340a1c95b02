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
#include "interfaces/device_link.h"
#include "platform/base/bstr.h"
#include "platform/base/text.h"
#include "platform/com/com_runtime.h"
#include "tools/device_link.h"

namespace dab::app {
namespace {

constexpr char kHandsetVariable[] = "DABACKUP_HANDSET";
constexpr DWORD kBadConfiguration = 1610;  // ERROR_BAD_CONFIGURATION

std::filesystem::path g_connectedHandset;

// PrepareHandset's answer for a handset folder that is not there under --if-present: stop, and
// succeed.
constexpr int kQuietlyAbsent = -1;

// Why the folder handset does not open, as its library says: a failure HRESULT and the reason,
// or S_OK when it opens (or the library cannot tell).
HRESULT HandsetStatus(std::string* reason) {
  using StatusFn = HRESULT (*)(BSTR*);
  void* function = nullptr;
  if (FAILED(CoGetServerExport(CLSID_DeviceLink, "DabackupHandsetStatus", &function))) return S_OK;
  BSTR text = nullptr;
  const HRESULT hr = reinterpret_cast<StatusFn>(function)(&text);
  if (text) {
    *reason = text::ToUtf8Lossy(std::u16string_view(text, SysStringLen(text)));
    SysFreeString(text);
  }
  return hr;
}

// A handset that is not there (not connected, not mounted): kExitHandsetUnreachable with the
// reason, or with --if-present nothing at all (a line with --verbose) and success, so that a
// scheduled run that finds no handset stays silent.
int Absent(const AppContext& context, const std::string& reason) {
  if (!context.ifPresent) return context.Fail(kExitHandsetUnreachable, reason);
  if (context.verbose) context.Problem(reason + "; nothing to do (--if-present)");
  return kExitSuccess;
}

int ConnectFailure(const AppContext& context, const std::string& folder, LONG result) {
  std::string reason;
  const HRESULT status = HandsetStatus(&reason);
  if (status == HResultFromWin32(ERROR_NOT_READY)) return Absent(context, reason);
  if (status == HResultFromWin32(kBadConfiguration)) return context.Fail(kExitSettings, reason);
  if (result == static_cast<LONG>(ERROR_NOT_CONNECTED) || result == HResultFromWin32(ERROR_NOT_CONNECTED))
    return Absent(context, "the handset in " + folder + " is not connected (" + HexResult(result) + ")");
  return context.Fail(kExitFailed, "cannot connect to the handset in " + folder + " (" + HexResult(result) +
                                       "): check that it holds one folder per drive (C, D, ...) and that its "
                                       "handset.ini is sound");
}

// Finds the handset folder and hands it to the folder handset's library (as a device driver
// would find its device), and registers the components that are missing. kExitSuccess with the
// folder as given and as an absolute path, or the failure reported.
int PrepareHandset(const AppContext& context, const std::string& handsetFolder, std::string* folder,
                   std::filesystem::path* absolute) {
  *folder = handsetFolder;
  if (folder->empty()) {
    const char* named = std::getenv(kHandsetVariable);
    *folder = named ? named : "";
  }
  if (folder->empty()) return context.Fail(kExitUsage, "name the handset folder with --handset DIR or DABACKUP_HANDSET");
  // A handset on a cable, linked through plptools' ncpd: its address goes to the handset
  // library as it stands, which tells whether ncpd and the handset answer.
  if (folder->starts_with("ncp://")) {
    absolute->clear();  // no folder of this computer to keep apart from the data folder
    setenv(kHandsetVariable, folder->c_str(), 1);
    if (int rc = context.CheckRegistry()) return rc;
    std::string why;
    if (!RegisterMissingComponents(&why, context.quiet)) return context.Fail(kExitFailed, why);
    return kExitSuccess;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(*folder, error))
    return context.ifPresent ? (Absent(context, "the handset folder " + *folder + " does not exist or is not a folder"),
                                kQuietlyAbsent)
                             : context.Fail(kExitHandsetUnreachable,
                                            "the handset folder " + *folder + " does not exist or is not a folder");
  *absolute = std::filesystem::absolute(*folder, error).lexically_normal();
  setenv(kHandsetVariable, absolute->c_str(), 1);
  if (int rc = context.CheckRegistry()) return rc;
  std::string why;
  if (!RegisterMissingComponents(&why, context.quiet)) return context.Fail(kExitFailed, why);
  return kExitSuccess;
}

}  // namespace

std::filesystem::path ConnectedHandsetFolder() { return g_connectedHandset; }

bool HandsetNamed(const std::string& handsetFolder) {
  const char* named = std::getenv(kHandsetVariable);
  return !handsetFolder.empty() || (named != nullptr && *named != '\0');
}

int WithConnectedEngine(const AppContext& context, const std::string& handsetFolder, IUnknown* progress,
                        const std::function<int(ISimpleBackupProcess& engine)>& work) {
  std::string folder;
  std::filesystem::path absolute;
  if (int rc = PrepareHandset(context, handsetFolder, &folder, &absolute))
    return rc == kQuietlyAbsent ? kExitSuccess : rc;
  std::string why;
  int exitCode = kExitFailed;
  {
    ComPtr<ISimpleBackupProcess> engine;
    if (FAILED(CreateEngine(&engine, &why))) return context.Fail(kExitFailed, why);
    LONG result = 0;
    engine->Connect(&result, progress);
    if (result != 0) return ConnectFailure(context, folder, result);
    g_connectedHandset = absolute;
    exitCode = work(*engine.Get());
    g_connectedHandset.clear();
  }
  FreeUnusedComponents();
  return exitCode;
}

int WithDeviceLink(const AppContext& context, const std::string& handsetFolder,
                   const std::function<int(const ComPtr<IDeviceLink>& link)>& work) {
  std::string folder;
  std::filesystem::path absolute;
  if (int rc = PrepareHandset(context, handsetFolder, &folder, &absolute))
    return rc == kQuietlyAbsent ? kExitSuccess : rc;
  int exitCode = kExitFailed;
  {
    ComPtr<IDeviceLink> link;
    if (HRESULT hr = tools::CreateDeviceLink(&link); FAILED(hr)) {
      std::string reason;
      const HRESULT status = HandsetStatus(&reason);
      if (status == HResultFromWin32(ERROR_NOT_READY)) return context.Fail(kExitHandsetUnreachable, reason);
      if (status == HResultFromWin32(kBadConfiguration)) return context.Fail(kExitSettings, reason);
      return context.Fail(kExitFailed, "cannot reach the handset in " + folder + ": the device link cannot be created (" +
                                           HexResult(hr) + ")");
    }
    g_connectedHandset = absolute;
    exitCode = work(link);
    g_connectedHandset.clear();
  }
  FreeUnusedComponents();
  return exitCode;
}

}  // namespace dab::app
