// dabackup: backs up an EPOC handset to this computer.

#include "app/app_context.h"
#include "app/commands.h"

int main(int argc, char** argv) {
  dab::app::AppContext context;
  CLI::App app{"", "dabackup"};  // its description is the getting-started text of cli.cpp
  dab::app::AddGlobalOptions(app, context);
  dab::app::AddRegistryCommands(app, context);
  dab::app::AddCatalogueCommands(app, context);
  dab::app::AddConfigCommands(app, context);
  dab::app::AddDrivesCommands(app, context);
  dab::app::AddScanCommands(app, context);
  dab::app::AddBackupCommands(app, context);
  dab::app::AddExclusionsCommands(app, context);
  dab::app::AddRestoreCommands(app, context);
  dab::app::AddVerifyCommands(app, context);
  dab::app::AddPruneCommands(app, context);
  dab::app::AddLogCommands(app, context);
  dab::app::AddDiffCommands(app, context);
  dab::app::AddRegisterCommands(app, context);
  dab::app::AddDemoCommands(app, context);
  dab::app::AddManualCommands(app, context);
  return dab::app::Run(app, context, argc, argv);
}
