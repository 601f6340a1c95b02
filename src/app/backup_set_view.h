#pragma once
// The current handset's backup as the commands that read or tidy it see it (catalogue, restore,
// verify, prune, log): its device, data path, archive levels and catalogue file, read from the
// settings without writing anything.

#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "catalogue/catalogue_listing.h"
#include "platform/files/data_folder_hold.h"
#include "tools/backup_set.h"

namespace dab::app {

// The current device's backup. A missing data path, or an archive-level setting that is no
// number, is reported through context.Fail and its exit code returned.
int CurrentBackupSet(const AppContext& context, tools::BackupSet* set);
// As CurrentBackupSet, and its catalogue file must exist ("no backup has been made" otherwise).
int CurrentBackupWithCatalogue(const AppContext& context, tools::BackupSet* set);

// Holds the data folder for a tool as the engine holds it for a session. Another run holding it
// is reported (kExitDataFolderInUse, with its process) and its exit code returned.
int HoldDataFolder(const AppContext& context, const tools::BackupSet& set, files::DataFolderHold* hold);

// What restore, verify and prune work on: the current backup with its catalogue, its data folder
// held, and every record of the catalogue with the texts that name its copy (RecordTexts::kCopies:
// no backup location or software version). A failure is reported and its exit code returned.
struct HeldBackup {
  tools::BackupSet set;
  files::DataFolderHold hold;
  std::vector<catalogue::CatalogueRecord> records;
};
int OpenHeldBackup(const AppContext& context, HeldBackup* backup);

// A PC path as people read it: the host path it maps to, or the PC path when it maps to none.
std::string ShownPath(std::u16string_view pcPath);

}  // namespace dab::app
