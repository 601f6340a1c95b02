// dabackup: backs up an EPOC handset to this computer.

#include <malloc.h>

#include "app/app_context.h"
#include "app/commands.h"

int main(int argc, char** argv) {
  // Blocks of 256 KiB and more are mapped for themselves and go back to the system when freed:
  // a run of a large handset frees tens of MB of listing while it goes on, which the allocator's
  // own heaps would otherwise keep (its threshold rises to the largest block freed).
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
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
