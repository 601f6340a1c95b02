// dabackup config show | config set device|data-path|archive-levels VALUE: the settings of the
// current handset, as the engine reads them.

#include <cctype>
#include <charconv>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/data_path_setting.h"
#include "app/device_name.h"
#include "app/exit_codes.h"
#include "app/run_log_view.h"
#include "app/shown_time.h"
#include "engine/settings/settings.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"
#include "platform/time/filetime.h"
#include "tools/backup_set.h"
#include "tools/run_log.h"

namespace dab::app {
namespace {

// Longest data path StoreDataPath accepts, counted in UTF-16 units of the Windows form and not in
// bytes of what was typed.
constexpr std::size_t kMaxSettingLength = 259;

// Filled while the command line is parsed and read later, when the stored action calls Set.
struct SetOptions {
  std::string name;
  // Kept as typed. Each branch of Set converts and checks it in its own way.
  std::string value;
};

// A PC path as a person reads it: the host path it maps to, or the PC path when it maps to none.
std::string Shown(std::u16string_view pcPath) {
  // An unmapped path is no error here: the reader then sees the PC path itself, with unconvertible
  // characters replaced.
  std::filesystem::path host;
  if (!pcPath.empty() && files::MapToHost(pcPath, &host) == ERROR_SUCCESS) return host.string();
  return text::ToUtf8Lossy(pcPath);
}

struct DriveChoice {
  std::string name;  // the drive's folder name
  int backup = 0;    // 1 backed up, 0 not
};

// The drives of the device that a command or a backup has met, with their backup choice.
std::vector<DriveChoice> KnownDrives(std::u16string_view device) {
  // A device without a Drives key gives an empty list, not a failure, and Show then prints a hint
  // instead.
  std::vector<DriveChoice> drives;
  reg::UniqueKey key;
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, engine::BackupSettingsKeyPath(device) + u"\\Drives", key.Put()) !=
      ERROR_SUCCESS)
    return drives;
  std::u16string name;
  // Subkeys are read by index until the first call that does not succeed, so the end of the list
  // and a read error both end the loop.
  for (DWORD i = 0; reg::RegEnumKey(key.Get(), i, &name) == ERROR_SUCCESS; ++i) {
    // Declared inside the loop so that one drive's key and choice cannot carry over to a drive
    // whose own key does not open.
    reg::UniqueKey drive;
    std::u16string value;
    if (reg::RegOpenKeyEx(key.Get(), name, drive.Put()) == ERROR_SUCCESS)
      reg::GetStringValue(drive.Get(), u"Backup", &value);
    // Only a value whose leading number is exactly 1 counts as backed up; "2" is reported as 0.
    drives.push_back({text::ToUtf8Lossy(name), text::ParseLeadingDecimal(value) == 1 ? 1 : 0});
  }
  return drives;
}

// The time the device's last run finished its copy stage, as the run stamped it (local time in
// the locale's form); empty before the first run.
std::string LastBackup(std::u16string_view device) {
  // The stamp is the unnamed default value of the LastBackup subkey. A missing key leaves the text
  // empty, which Show turns into "(none yet)" and a JSON null.
  reg::UniqueKey key;
  std::u16string value;
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, engine::BackupSettingsKeyPath(device) + u"\\LastBackup", key.Put()) ==
      ERROR_SUCCESS)
    reg::GetStringValue(key.Get(), u"", &value);
  return text::ToUtf8Lossy(value);
}

// The device name the Device setting (or --device) names, read without writing anything.
std::u16string SelectedDevice() {
  reg::UniqueKey key;
  std::u16string name;
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, engine::kDeviceSelectionKey, key.Put()) == ERROR_SUCCESS)
    reg::GetStringValue(key.Get(), u"", &name);
  return name.empty() ? std::u16string(engine::kDefaultDeviceName) : name;
}

// True when the registry has settings of the device (a device only named so far, with --device
// or 'config set device', has none).
bool DeviceKnown(std::u16string_view device) {
  reg::UniqueKey key;
  return reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, engine::DeviceKeyPath(device), key.Put()) == ERROR_SUCCESS;
}

int Show(const AppContext& context) {
  if (int rc = context.CheckRegistry()) return rc;
  engine::EngineSettings state;
  state.DeviceName = SelectedDevice();
  // Settings are read only of a device that has them: reading writes the defaults it misses,
  // which would make a mistyped name a device.
  const bool known = DeviceKnown(state.DeviceName);
  if (known) engine::LoadSettings(state);
  const std::string device = text::ToUtf8Lossy(state.DeviceName);
  const std::string dataPath = text::ToUtf8Lossy(state.DataPath);
  std::string summary = "device:          " + device +
                        (known ? "" : "  (no handset of this name is known yet: no settings, no backup; check the "
                                      "name, or set its data path to begin)") +
                        "\ndata path:       ";
  summary += state.DataPath.empty() ? "(not set: choose one with 'dabackup config set data-path DIR')"
                                    : Shown(state.DataPath) + "  (" + dataPath + ")";
  summary += "\narchive levels:  " + std::to_string(state.NumArchiveLevels);
  nlohmann::json drives = nlohmann::json::array();
  std::string driveLines;
  for (const DriveChoice& drive : KnownDrives(state.DeviceName)) {
    drives.push_back({{"name", drive.name}, {"backup", drive.backup}});
    driveLines += std::string(driveLines.empty() ? "" : "\n                 ") + drive.name + "  " +
                  (drive.backup == 1 ? "backed up" : "not backed up");
  }
  summary += "\ndrives:          " +
             (driveLines.empty() ? std::string("(none met yet: 'dabackup drives --handset DIR' lists the handset's)")
                                 : driveLines);
  const std::string ownList = text::ToUtf8Lossy(engine::UserExclusionFilePath(state.DeviceName));
  summary += "\nexclusions:      " + ownList +
             (std::filesystem::exists(ownList) ? "" : "  (none yet: 'dabackup exclusions add PATTERN')");
  // The run's own stamp keeps the engine's form (the locale's, two-digit years); the time shown
  // is that of the last run that was done, from the run log, as every time is shown.
  const std::string stamp = LastBackup(state.DeviceName);
  nlohmann::json lastRun = nullptr;
  nlohmann::json lastBackupUtc = nullptr;
  std::string lastBackupText = stamp.empty() ? "(none yet)" : stamp;
  std::string lastRunText = "-";
  if (!state.DataPath.empty()) {
    const tools::BackupSet set{state.DeviceName, state.DataPath, state.NumArchiveLevels};
    const std::vector<tools::RunRecord> runs = tools::ReadRuns(set.RunLogFile());
    lastRunText = runs.empty() ? "(none logged yet)" : RunLine(runs.back());
    if (!runs.empty()) lastRun = RunJson(runs.back());
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
      if (run->result != 0) continue;
      lastBackupUtc = time::FormatIso8601Utc(run->end);
      // The form scripts read first (as in JSON), then the time as every text shows it.
      lastBackupText = lastBackupUtc.get<std::string>() + "  (" + FormatShownTime(run->end) + ")";
      break;
    }
  }
  summary += "\nlast backup:     " + lastBackupText;
  summary += "\nlast run:        " + lastRunText;
  context.Print({{"device", device},
                 {"known", known},
                 {"dataPath", dataPath},
                 {"dataPathHost", state.DataPath.empty() ? std::string() : Shown(state.DataPath)},
                 {"archiveLevels", state.NumArchiveLevels},
                 {"drives", drives},
                 {"exclusionFile", ownList},
                 {"lastBackup", lastBackupUtc},
                 {"lastBackupStamp", stamp.empty() ? nlohmann::json() : nlohmann::json(stamp)},
                 {"lastRun", lastRun}},
                summary);
  return kExitSuccess;
}

// A folder a person names: a Windows path as it stands, a host path in its Windows form.
std::u16string DataPathFromArgument(const std::string& value) {
  // Needs letter, colon and backslash, so "C:\phone" is a Windows path while "C:/phone" is treated
  // as a host path. The cast matters because isalpha is undefined for negative char values.
  const bool windowsDrive = value.size() >= 3 && std::isalpha(static_cast<unsigned char>(value[0])) &&
                            value[1] == ':' && value[2] == '\\';
  if (windowsDrive || value.starts_with("\\\\")) return text::FromUtf8(value);
  // A relative path is taken from the current folder, and "." and ".." are resolved by text alone,
  // so the folder need not exist yet: "../b" given in /home/ann/a means /home/ann/b.
  return files::HostToPcPath(std::filesystem::absolute(value).lexically_normal());
}

// Creates the key when it is missing. A failure has already been reported when this returns
// nonzero, so callers just pass the code on.
int WriteValue(const AppContext& context, std::u16string_view keyPath, std::u16string_view valueName,
               std::u16string_view value, bool fixedLength) {
  reg::UniqueKey key;
  if (LONG rc = reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, keyPath, key.Put()); rc != ERROR_SUCCESS)
    return context.RegistryFailure(rc, "cannot open the settings key");
  // The device name and the archive levels go through the engine's own writer; the data path is
  // stored as a plain string value.
  LONG rc = fixedLength ? engine::WriteSettingText(key.Get(), valueName, value) : reg::SetStringValue(key.Get(), valueName, value);
  if (rc != ERROR_SUCCESS) return context.RegistryFailure(rc, "cannot write the setting");
  return kExitSuccess;
}

int Set(const AppContext& context, const SetOptions& options) {
  if (int rc = context.CheckRegistry()) return rc;
  engine::EngineSettings state;
  engine::LoadSettings(state);
  if (options.name == "device") {
    const std::u16string device = text::FromUtf8(options.value);
    if (std::string why = DeviceNameProblem(device); !why.empty()) return context.Fail(kExitUsage, why);
    if (int rc = WriteValue(context, engine::kDeviceSelectionKey, u"", device, true)) return rc;
    context.Print({{"device", options.value}}, "device: " + options.value);
    return kExitSuccess;
  }
  if (options.name == "data-path") {
    StoredDataPath stored;
    if (int rc = StoreDataPath(context, options.value, &stored)) return rc;
    context.Print({{"device", stored.device}, {"dataPath", stored.pcPath}, {"dataPathHost", stored.hostPath}},
                  "data path of " + stored.device + ": " + stored.hostPath + "  (" + stored.pcPath + ")");
    return kExitSuccess;
  }
  if (options.name == "archive-levels") {
    unsigned levels = 0;
    const char* end = options.value.data() + options.value.size();
    auto [last, error] = std::from_chars(options.value.data(), end, levels);
    // The catalogue keeps a copy's level in 16 signed bits, as restore --level takes it.
    if (error != std::errc() || last != end || levels > 32767)
      return context.Fail(kExitUsage, "archive levels: a whole number from 0 to 32767");
    if (int rc = WriteValue(context, engine::BackupSettingsKeyPath(state.DeviceName), u"NumArchiveLevels",
                            text::FormatUnsigned(levels), true))
      return rc;
    context.Print({{"archiveLevels", levels}}, "archive levels: " + std::to_string(levels));
    return kExitSuccess;
  }
  return context.Fail(kExitUsage, "unknown setting '" + options.name + "' (device, data-path or archive-levels)");
}

}  // namespace

// Shared by 'config set data-path' and the demo, so it prints nothing on success and leaves that
// to the caller.
int StoreDataPath(const AppContext& context, const std::string& value, StoredDataPath* stored) {
  if (value.empty())
    return context.Fail(kExitUsage, "the data path is empty; name the folder for the copies, such as ~/phone-backup");
  // Loaded only to learn the current device, whose key receives the path.
  engine::EngineSettings state;
  engine::LoadSettings(state);
  const std::u16string pcPath = DataPathFromArgument(value);
  // Measured after conversion, because the Windows form can be longer: /home/ann/phone has 15
  // characters, Z:\home\ann\phone has 17.
  if (pcPath.empty() || pcPath.size() > kMaxSettingLength)
    return context.Fail(kExitUsage, "the data path must have 1 to 259 characters in its Windows form");
  // *stored is filled only after the write succeeds; on failure the caller's struct is unchanged.
  if (int rc = WriteValue(context, engine::DeviceKeyPath(state.DeviceName), u"DataPath", pcPath, false)) return rc;
  *stored = {text::ToUtf8Lossy(state.DeviceName), text::ToUtf8Lossy(pcPath), Shown(pcPath)};
  return kExitSuccess;
}

// The callbacks do no work while parsing; they only put it in context.action. They hold the
// context by reference, so it must outlive both parsing and the action.
void AddConfigCommands(CLI::App& app, AppContext& context) {
  auto* config = app.add_subcommand("config", "Show or change the settings of the current handset");
  config->require_subcommand(1);

  config->add_subcommand("show",
                         "Show the device name, its data path, its number of archive levels, its drives with their "
                         "backup choice, the time of its last backup and how its last run ended")
      ->callback([&context] { context.action = [&context] { return Show(context); }; });

  // Shared because the parser writes into these fields after this function has returned; the
  // copies captured by the callback and the action keep them alive.
  auto options = std::make_shared<SetOptions>();
  auto* set = config->add_subcommand("set", "Change one setting: device NAME, data-path DIR or archive-levels N");
  set->add_option("SETTING", options->name, "device, data-path or archive-levels")
      ->required()
      ->check(CLI::IsMember({"device", "data-path", "archive-levels"}));
  set->add_option("VALUE", options->value, "The new value (a data path may be a folder of this computer)")->required();
  set->callback([&context, options] { context.action = [&context, options] { return Set(context, *options); }; });
}

}  // namespace dab::app
