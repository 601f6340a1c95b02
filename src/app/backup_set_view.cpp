/*
 * Works out which backup a command acts on, from the registry settings, then locks and loads it.
 * The functions build on each other: CurrentBackupSet fills in the device, data path and archive
 * levels, CurrentBackupWithCatalogue also wants the catalogue file, and OpenHeldBackup adds the
 * lock on the data folder and the records. Each stops at the first step that returns a nonzero
 * exit code and passes that code on. The message has been given through context.Fail or
 * CheckRegistry by then, so a caller only returns the code.
 */
#include "app/backup_set_view.h"

#include <filesystem>

#include "app/exit_codes.h"
#include "catalogue/pc_path_split.h"
#include "catalogue/xfile_details_e.h"
#include "engine/settings/settings.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"

namespace dab::app {
namespace {

// The current device as the engine reads it; nothing is written.
std::u16string CurrentDevice() {
  reg::UniqueKey key;
  std::u16string device;
  // The status of the read is not looked at: a missing key, a missing value and an empty value all
  // leave `device` empty and end in the default name below. UseDevice (--device) overrides this
  // same unnamed value.
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, engine::kDeviceSelectionKey, key.Put()) == ERROR_SUCCESS)
    reg::GetStringValue(key.Get(), u"", &device);
  return device.empty() ? std::u16string(engine::kDefaultDeviceName) : device;
}

// NumArchiveLevels as the engine reads it (3 when there is none), or nothing when it holds
// something that is no number: a command that removes levels must not guess.
std::optional<WORD> ArchiveLevels(const std::u16string& device, std::u16string* held) {
  reg::UniqueKey key;
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, engine::BackupSettingsKeyPath(device), key.Put()) != ERROR_SUCCESS)
    return WORD{3};
  std::u16string value;
  // From here on *held has the text as it was read, so that the caller's message can quote what
  // was refused.
  if (reg::GetStringValue(key.Get(), u"NumArchiveLevels", &value) != ERROR_SUCCESS) return WORD{3};
  *held = value;
  while (!value.empty() && value.back() == u'\0') value.pop_back();
  // Five digits at most keep the sum far from overflow: "70000" gets through here and is refused
  // by the 0xFFFF check, "000003" is refused for its length.
  if (value.empty() || value.size() > 5) return std::nullopt;
  unsigned levels = 0;
  for (char16_t c : value) {
    if (c < u'0' || c > u'9') return std::nullopt;
    levels = levels * 10 + (c - u'0');
  }
  if (levels > 0xFFFF) return std::nullopt;
  return static_cast<WORD>(levels);
}

}  // namespace

std::string ShownPath(std::u16string_view pcPath) {
  std::filesystem::path host;
  if (!pcPath.empty() && files::MapToHost(pcPath, &host) == ERROR_SUCCESS) return host.string();
  return text::ToUtf8Lossy(pcPath);
}

int CurrentBackupSet(const AppContext& context, tools::BackupSet* set) {
  // Must come first: CurrentDevice and ArchiveLevels take a key they cannot open for a setting
  // that is not there, and would go on with defaults.
  if (int rc = context.CheckRegistry()) return rc;
  set->deviceName = CurrentDevice();
  set->dataPath = catalogue::ReadDataPath(set->deviceName);
  if (set->dataPath.empty()) {
    return context.Fail(kExitSettings, "the device " + text::ToUtf8Lossy(set->deviceName) +
                                           " has no data path; set one with 'dabackup config set data-path DIR'");
  }
  std::u16string held;
  const auto levels = ArchiveLevels(set->deviceName, &held);
  if (!levels) {
    return context.Fail(kExitSettings, "the archive-levels setting of " + text::ToUtf8Lossy(set->deviceName) + " (\"" +
                                         text::ToUtf8Lossy(held) +
                                         "\") is no number; set it with 'dabackup config set archive-levels N'");
  }
  set->archiveLevels = *levels;
  return kExitSuccess;
}

int CurrentBackupWithCatalogue(const AppContext& context, tools::BackupSet* set) {
  if (int rc = CurrentBackupSet(context, set)) return rc;
  DWORD attributes = 0;
  // Only the status counts; the attributes are not used.
  if (files::GetFileAttributes(set->CatalogueFile(), &attributes) != ERROR_SUCCESS) {
    return context.Fail(kExitFailed, "there is no catalogue " + ShownPath(set->CatalogueFile()) +
                                         " yet: no backup of " + text::ToUtf8Lossy(set->deviceName) +
                                         " has been made");
  }
  return kExitSuccess;
}

int HoldDataFolder(const AppContext& context, const tools::BackupSet& set, files::DataFolderHold* hold) {
  const DWORD status = hold->Take(set.dataPath, files::DataFolderHold::Missing::kRefuse);
  if (status == ERROR_SUCCESS) return kExitSuccess;
  if (status == ERROR_LOCK_VIOLATION) {
    // A holder of 0 means the process is not known, so the message leaves it out.
    const std::string holder = hold->Holder() != 0 ? " (process " + std::to_string(hold->Holder()) + ")" : "";
    return context.Fail(kExitDataFolderInUse, "another dabackup run" + holder + " holds the data folder " +
                                                  ShownPath(set.dataPath) +
                                                  "; nothing was changed: try again when it has finished");
  }
  return context.Fail(kExitFailed, "the data folder " + ShownPath(set.dataPath) + " cannot be locked (error " +
                                       std::to_string(status) + ")");
}

int OpenHeldBackup(const AppContext& context, HeldBackup* backup) {
  if (int rc = CurrentBackupWithCatalogue(context, &backup->set)) return rc;
  // The lock comes before the records are read, so that they are listed while the folder is held.
  // If reading fails, the hold stays in *backup with the caller.
  if (int rc = HoldDataFolder(context, backup->set, &backup->hold)) return rc;
  try {
    backup->records =
        catalogue::ListCatalogueRecords(backup->set.CatalogueFile(), std::nullopt, catalogue::RecordTexts::kCopies);
  } catch (const catalogue::XFileDetailsE& error) {
    return context.Fail(kExitFailed, error.Describe());
  }
  return kExitSuccess;
}

}  // namespace dab::app
