// dabackup register | unregister: writes or removes the registration of the engine library and
// the folder handset library, by calling their own DllRegisterServer and DllUnregisterServer.

#include <cstdio>
#include <string>

#include "app/commands.h"
#include "app/component_client.h"
#include "app/exit_codes.h"
#include "platform/com/com_runtime.h"

namespace dab::app {
namespace {

int CallEntryPoints(const AppContext& context, bool unregister) {
  // The libraries' entry points report success whatever happened to the registry.
  if (int rc = context.CheckRegistry()) return rc;
  nlohmann::json done = nlohmann::json::array();
  std::string summary;
  for (const ComponentLibrary& library : {EngineLibrary(), HandsetLibrary()}) {
    const HRESULT hr = unregister ? UnregisterServerLibrary(library.path.c_str()) : RegisterServerLibrary(library.path.c_str());
    if (FAILED(hr))
      return context.Fail(kExitFailed, std::string("cannot ") + (unregister ? "unregister" : "register") + " the " +
                                           library.what + " library: " + com::LastErrorText());
    done.push_back({{"component", library.what}, {"library", library.path}});
    if (!summary.empty()) summary += '\n';
    summary += std::string(unregister ? "unregistered " : "registered ") + "the " + library.what + " library " + library.path;
  }
  context.Print({{"result", 0}, {unregister ? "unregistered" : "registered", done}}, summary);
  return kExitSuccess;
}

}  // namespace

void AddRegisterCommands(CLI::App& app, AppContext& context) {
  auto* add = app.add_subcommand("register", "Register the engine and the folder handset libraries in the registry");
  add->callback([&context] { context.action = [&context] { return CallEntryPoints(context, false); }; });
  auto* remove = app.add_subcommand("unregister", "Remove their registration again");
  remove->callback([&context] { context.action = [&context] { return CallEntryPoints(context, true); }; });
}

}  // namespace dab::app
