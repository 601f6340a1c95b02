// dabackup catalogue list [--level N] | catalogue history HANDSETPATH: the records of the current
// handset's catalogue (the device chosen in the registry, its DataPath\backup\<device>.mdb).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/catalogue_history.h"
#include "app/commands.h"
#include "app/exit_codes.h"
#include "catalogue/backup_catalogue_dao.h"
#include "catalogue/catalogue_listing.h"
#include "catalogue/jet_migration.h"
#include "catalogue/pc_path_split.h"
#include "catalogue/xfile_details_e.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"
#include "platform/time/filetime.h"

namespace dab::app {
namespace {

constexpr std::u16string_view kDeviceKey = u"SOFTWARE\\Corvanta\\B417PhoneDock\\EngineSettings\\Backup\\Device";
constexpr std::u16string_view kDefaultDevice = u"EPOCUser";  // what the engine uses without a choice

struct ListOptions {
  std::optional<int> level;
};

struct HistoryOptions {
  std::string handsetPath;
};

// The current device as the engine reads it; nothing is written.
std::u16string CurrentDevice() {
  reg::UniqueKey key;
  std::u16string device;
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, kDeviceKey, key.Put()) == ERROR_SUCCESS) {
    reg::GetStringValue(key.Get(), u"", &device);
  }
  return device.empty() ? std::u16string(kDefaultDevice) : device;
}

std::string Shown(std::u16string_view pcPath) {
  std::filesystem::path host;
  if (!pcPath.empty() && files::MapToHost(pcPath, &host) == ERROR_SUCCESS) return host.string();
  return text::ToUtf8Lossy(pcPath);
}

// The catalogue file of the current device, or a failure already reported.
std::optional<std::u16string> CatalogueFile(const AppContext& context, int* failure) {
  if ((*failure = context.CheckRegistry()) != kExitSuccess) return std::nullopt;
  const std::u16string device = CurrentDevice();
  const std::u16string dataPath = catalogue::ReadDataPath(device);
  if (dataPath.empty()) {
    *failure = context.Fail(kExitFailed, "the device " + text::ToUtf8Lossy(device) +
                                             " has no data path; set one with 'dabackup config set data-path DIR'");
    return std::nullopt;
  }
  std::u16string file = catalogue::CatalogueFilePath(dataPath + u"\\backup", device);
  DWORD attributes = 0;
  if (files::GetFileAttributes(file, &attributes) != ERROR_SUCCESS) {
    *failure = context.Fail(kExitFailed, "there is no catalogue " + Shown(file) + " yet: no backup of " +
                                             text::ToUtf8Lossy(device) + " has been made");
    return std::nullopt;
  }
  if (catalogue::IsJetDatabase(file)) {
    *failure = context.Fail(kExitFailed, "the catalogue " + Shown(file) +
                                             " was written on Windows; the next backup converts it");
    return std::nullopt;
  }
  return file;
}

std::string DateText(double oleDate) {
  SYSTEMTIME st{};
  if (oleDate == 0.0 || !time::VariantTimeToSystemTime(oleDate, &st)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond);
  return text;
}

nlohmann::json RecordJson(const catalogue::CatalogueRecord& r) {
  return {{"id", r.id},
          {"filename", text::ToUtf8Lossy(r.filename)},
          {"backupLocation", text::ToUtf8Lossy(r.backupLocation)},
          {"driveId", text::ToUtf8Lossy(r.driveId)},
          {"filePath", text::ToUtf8Lossy(r.filePath)},
          {"fileType", text::ToUtf8Lossy(r.fileType)},
          {"archiveLevel", r.archiveLevel},
          {"driveLetter", r.driveLetter == 0 ? std::string() : text::ToUtf8Lossy(std::u16string(1, r.driveLetter))},
          {"fileSize", r.fileSize},
          {"fileDate", r.fileDate},
          {"fileDateUtc", time::FormatOleDateIso8601(r.fileDate)},
          {"checkSum", r.checkSum},
          {"devVer", text::ToUtf8Lossy(r.devVer)}};
}

// The text padded with spaces to `width` characters (counted as UTF-8 code points).
std::string Padded(const std::string& text, std::size_t width) {
  std::size_t length = 0;
  for (unsigned char c : text) length += (c & 0xC0) != 0x80 ? 1 : 0;
  return length >= width ? text : text + std::string(width - length, ' ');
}

// The handset's version line, kept in the catalogue with its line end.
std::string VersionText(const catalogue::CatalogueRecord& r) {
  std::string version = text::ToUtf8Lossy(r.devVer);
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
  return version;
}

// One line per record: ID, level, size, date, checksum, version, type, the handset path and the
// drive folder and data path the copy lies under. The version and type columns are as wide as
// their longest text.
std::string RecordsText(const std::vector<catalogue::CatalogueRecord>& records) {
  std::size_t versionWidth = 7, typeWidth = 4;  // the headings
  for (const auto& r : records) {
    versionWidth = std::max(versionWidth, VersionText(r).size());
    typeWidth = std::max(typeWidth, text::ToUtf8Lossy(r.fileType).size());
  }
  std::string text = "    ID  Level        Size  Date                   Checksum  " + Padded("Version", versionWidth) +
                     "  " + Padded("Type", typeWidth) + "  Handset path  (drive folder, data path)";
  for (const auto& r : records) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "\n%6ld  %5d  %10lu  %-19s  %10ld  ", static_cast<long>(r.id),
                  r.archiveLevel, static_cast<unsigned long>(static_cast<DWORD>(r.fileSize)),
                  DateText(r.fileDate).c_str(), static_cast<long>(r.checkSum));
    text += numbers;
    text += Padded(VersionText(r), versionWidth) + "  " + Padded(text::ToUtf8Lossy(r.fileType), typeWidth) + "  ";
    text += text::ToUtf8Lossy(r.HandsetPath()) + "  (" + text::ToUtf8Lossy(r.driveId) + ", " +
            text::ToUtf8Lossy(r.backupLocation) + ")";
  }
  return text;
}

void DescribeRecords(const std::u16string& file, const std::vector<catalogue::CatalogueRecord>& records,
                     const std::string& emptyText, nlohmann::json* data, std::string* text) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : records) list.push_back(RecordJson(r));
  *data = {{"catalogue", Shown(file)}, {"records", list}};
  *text = "catalogue " + Shown(file) + "\n" + (records.empty() ? emptyText : RecordsText(records));
}

int PrintRecords(const AppContext& context, const std::u16string& file,
                 const std::vector<catalogue::CatalogueRecord>& records, std::string emptyText) {
  nlohmann::json data;
  std::string text;
  DescribeRecords(file, records, emptyText, &data, &text);
  context.Print(data, text);
  return kExitSuccess;
}

int List(const AppContext& context, const ListOptions& options) {
  if (options.level && (*options.level < -32768 || *options.level > 32767)) {
    return context.Fail(kExitUsage, "an archive level is a number from 0 to 32767");
  }
  int failure = kExitFailed;
  const auto file = CatalogueFile(context, &failure);
  if (!file) return failure;
  try {
    std::optional<std::int16_t> level;
    if (options.level) level = static_cast<std::int16_t>(*options.level);
    return PrintRecords(context, *file, catalogue::ListCatalogueRecords(*file, level), "(no records)");
  } catch (const catalogue::XFileDetailsE& error) {
    return context.Fail(kExitFailed, error.Describe());
  }
}

int History(const AppContext& context, const HistoryOptions& options) {
  nlohmann::json data;
  std::string text;
  if (int rc = ReadHandsetFileHistory(context, options.handsetPath, &data, &text)) return rc;
  context.Print(data, text);
  return kExitSuccess;
}

}  // namespace

int ReadHandsetFileHistory(const AppContext& context, const std::string& handsetPath, nlohmann::json* data,
                           std::string* text) {
  std::u16string path = text::FromUtf8(handsetPath);
  std::replace(path.begin(), path.end(), u'/', u'\\');  // C:/Documents/a.txt as well
  int failure = kExitFailed;
  const auto file = CatalogueFile(context, &failure);
  if (!file) return failure;
  try {
    DescribeRecords(*file, catalogue::HandsetFileHistory(*file, path), "(no copies of " + handsetPath + ")", data, text);
    return kExitSuccess;
  } catch (const catalogue::XFileDetailsE& error) {
    return context.Fail(kExitFailed, error.Describe());
  }
}

void AddCatalogueCommands(CLI::App& app, AppContext& context) {
  auto* catalogue = app.add_subcommand("catalogue", "Show the records of the current handset's backup catalogue");
  catalogue->require_subcommand(1);

  auto listOptions = std::make_shared<ListOptions>();
  auto* list = catalogue->add_subcommand("list", "Every record: its texts, level, size, date, checksum and version");
  list->add_option("--level", listOptions->level, "Only the records of this archive level (0: the Backup folder)")
      ->type_name("N");
  list->callback([&context, listOptions] {
    context.action = [&context, listOptions] { return List(context, *listOptions); };
  });

  auto historyOptions = std::make_shared<HistoryOptions>();
  auto* history = catalogue->add_subcommand("history", "The copies of one handset file at every archive level");
  history->add_option("HANDSETPATH", historyOptions->handsetPath, "The handset file, e.g. C:\\Documents\\a.txt")
      ->required();
  history->callback([&context, historyOptions] {
    context.action = [&context, historyOptions] { return History(context, *historyOptions); };
  });
}

}  // namespace dab::app
