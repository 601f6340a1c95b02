// dabackup catalogue list [--level N] | catalogue history PATTERN...: the records of the current
// handset's catalogue (the device chosen in the registry, its DataPath\backup\<device>.mdb). A
// catalogue written on Windows (a Jet file) is read as it is; the next backup converts it.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backup_set_view.h"
#include "app/catalogue_history.h"
#include "app/commands.h"
#include "app/exit_codes.h"
#include "app/shown_time.h"
#include "catalogue/catalogue_listing.h"
#include "catalogue/jet_migration.h"
#include "catalogue/xfile_details_e.h"
#include "platform/base/text.h"
#include "platform/time/filetime.h"
#include "tools/copy_path.h"
#include "tools/handset_pattern.h"

namespace dab::app {
namespace {

// Without --level the option stays empty and List shows the records of every level; 0 is a level
// of its own.
struct ListOptions {
  std::optional<int> level;
};

struct HistoryOptions {
  std::vector<std::string> patterns;
};

// Heading puts this below the catalogue's path when the file is a Jet database.
constexpr const char* kWrittenOnWindows =
    "(a catalogue written on Windows, read as it is; the next backup converts it and keeps this file beside it)";

// The record's date as every time is shown (local, with its offset; --in-utc: UTC).
std::string DateText(double oleDate) {
  const std::string shown = FormatShownOleDate(oleDate);
  return shown.empty() ? "-" : shown;
}

// Used by both list and history, so a key changed here changes the JSON of both. A drive letter of
// 0 becomes an empty text rather than a NUL character, and a file date of 0.0 gives a null
// fileDateUtc beside the raw number.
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
          {"fileDateUtc", r.fileDate == 0.0 ? nlohmann::json() : nlohmann::json(time::FormatOleDateIso8601(r.fileDate))},
          {"checkSum", r.checkSum},
          {"devVer", text::ToUtf8Lossy(r.devVer)}};
}

// The text padded with spaces to `width` characters (counted as UTF-8 code points).
std::string Padded(const std::string& text, std::size_t width) {
  std::size_t length = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is two bytes but one
  // character, so padding it to 4 adds three spaces.
  for (unsigned char c : text) length += (c & 0xC0) != 0x80 ? 1 : 0;
  return length >= width ? text : text + std::string(width - length, ' ');
}

// The handset's version line, kept in the catalogue with its line end.
std::string VersionText(const catalogue::CatalogueRecord& r) {
  // Only line ends at the back are taken off, to keep a record on one line of the table.
  // RecordJson gives the text with them.
  std::string version = text::ToUtf8Lossy(r.devVer);
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
  return version;
}

// The columns both tables share. Their widths (5, 10, 25 and 10, two spaces between) match the
// headings written out in RecordsText and HistoryText, so a width changed here must be changed in
// both. The size goes through DWORD to print as an unsigned number.
std::string Numbers(const catalogue::CatalogueRecord& r) {
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "%5d  %10lu  %-25s  %10ld", r.archiveLevel,
                static_cast<unsigned long>(static_cast<DWORD>(r.fileSize)), DateText(r.fileDate).c_str(),
                static_cast<long>(r.checkSum));
  return numbers;
}

// One line per record: ID, level, size, date, checksum, version, type, the handset path and the
// drive folder and data path the copy lies under. The version and type columns are as wide as
// their longest text.
std::string RecordsText(const std::vector<catalogue::CatalogueRecord>& records) {
  // The starting widths are the lengths of "Version" and "Type", so a column is never narrower
  // than its heading. size() counts bytes, which are never fewer than the characters Padded
  // counts, so no text overruns its column.
  std::size_t versionWidth = 7, typeWidth = 4;  // the headings
  for (const auto& r : records) {
    versionWidth = std::max(versionWidth, VersionText(r).size());
    typeWidth = std::max(typeWidth, text::ToUtf8Lossy(r.fileType).size());
  }
  std::string text = "    ID  Level        Size  Date                         Checksum  " + Padded("Version", versionWidth) +
                     "  " + Padded("Type", typeWidth) + "  Handset path  (drive folder, data path)";
  for (const auto& r : records) {
    char id[16];
    // The line break comes before each record, so the table ends without one.
    std::snprintf(id, sizeof id, "\n%6ld  ", static_cast<long>(r.id));
    text += id + Numbers(r) + "  ";
    text += Padded(VersionText(r), versionWidth) + "  " + Padded(text::ToUtf8Lossy(r.fileType), typeWidth) + "  ";
    text += text::ToUtf8Lossy(r.HandsetPath()) + "  (" + text::ToUtf8Lossy(r.driveId) + ", " +
            text::ToUtf8Lossy(r.backupLocation) + ")";
  }
  return text;
}

std::string Heading(const tools::BackupSet& set) {
  std::string heading = "catalogue " + ShownPath(set.CatalogueFile());
  if (catalogue::IsJetDatabase(set.CatalogueFile())) heading += "\n" + std::string(kWrittenOnWindows);
  return heading;
}

// The records, or a catalogue that cannot be read reported (and its exit code in *failure).
std::optional<std::vector<catalogue::CatalogueRecord>> ReadRecords(const AppContext& context,
                                                                   const tools::BackupSet& set,
                                                                   std::optional<std::int16_t> level, int* failure) {
  // Only XFileDetailsE is turned into an exit code here; another exception goes up to Run, which
  // reports it with kExitFailed. *failure is written only when nothing is returned.
  try {
    return catalogue::ListCatalogueRecords(set.CatalogueFile(), level);
  } catch (const catalogue::XFileDetailsE& error) {
    *failure = context.Fail(kExitFailed, error.Describe());
    return std::nullopt;
  }
}

int List(const AppContext& context, const ListOptions& options) {
  // Checked before the level is narrowed to 16 bits below, where 40000 would turn into -25536 and
  // ask for the wrong records. It also comes before the settings are read, so a mistyped level is
  // reported whatever state they are in.
  if (options.level && (*options.level < 0 || *options.level > 32767)) {
    return context.Fail(kExitUsage, "an archive level is a number from 0 to 32767");
  }
  tools::BackupSet set;
  if (int rc = CurrentBackupWithCatalogue(context, &set)) return rc;
  std::optional<std::int16_t> level;
  if (options.level) level = static_cast<std::int16_t>(*options.level);
  int failure = kExitFailed;
  const auto records = ReadRecords(context, set, level, &failure);
  if (!records) return failure;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : *records) list.push_back(RecordJson(r));
  context.Print({{"catalogue", ShownPath(set.CatalogueFile())},
                 {"writtenOnWindows", catalogue::IsJetDatabase(set.CatalogueFile())},
                 {"records", list}},
                Heading(set) + "\n" + (records->empty() ? std::string("(no records)") : RecordsText(*records)));
  return kExitSuccess;
}

// The copies of the handset files that match: for each its level, size, date, checksum and the
// copy on this computer.
std::string HistoryText(const tools::BackupSet& set, const std::vector<catalogue::CatalogueRecord>& records) {
  std::string text;
  std::u16string file;
  for (const auto& r : records) {
    // A new heading starts where the path differs from the record before, case ignored. This needs
    // the records sorted by path, as ReadHistory leaves them; unsorted ones would repeat headings.
    // The heading shows the spelling of the group's first record.
    if (file.empty() || !text::NameIEquals(file, r.HandsetPath())) {
      file = r.HandsetPath();
      text += "\n" + text::ToUtf8Lossy(file) + "\n  Level        Size  Date                         Checksum  Copy";
    }
    const auto copy = tools::CopyPathOf(set, r);
    text += "\n  " + Numbers(r) + "  " + (copy ? ShownPath(*copy) : std::string("(a path that leaves the data folder)"));
  }
  return text;
}

int History(const AppContext& context, const HistoryOptions& options) {
  nlohmann::json data;
  std::string text;
  if (int rc = ReadHistory(context, options.patterns, &data, &text)) return rc;
  context.Print(data, text);
  return kExitSuccess;
}

}  // namespace

// Reads the whole catalogue, drops the records no pattern matches, sorts the rest and builds both
// forms from them. *data and *text are set only at the end, so a failure leaves them as they were.
// No match is no failure: the record list is empty and the text says so.
int ReadHistory(const AppContext& context, const std::vector<std::string>& patterns, nlohmann::json* data,
                std::string* text) {
  tools::BackupSet set;
  if (int rc = CurrentBackupWithCatalogue(context, &set)) return rc;
  int failure = kExitFailed;
  // No level is given because a file's history runs across all of them.
  auto records = ReadRecords(context, set, std::nullopt, &failure);
  if (!records) return failure;
  std::vector<tools::HandsetPattern> matchers;
  for (const std::string& pattern : patterns) matchers.emplace_back(text::FromUtf8(pattern));
  // The records are filtered rather than collected per pattern, so a copy that two patterns match
  // is still shown once.
  std::erase_if(*records, [&](const catalogue::CatalogueRecord& r) {
    return std::none_of(matchers.begin(), matchers.end(),
                        [&](const tools::HandsetPattern& m) { return m.Matches(r.HandsetPath()); });
  });
  std::stable_sort(records->begin(), records->end(), [](const auto& a, const auto& b) {
    const int order = text::NameICompare(a.HandsetPath(), b.HandsetPath());
    return order != 0 ? order < 0 : a.archiveLevel < b.archiveLevel;
  });
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : *records) {
    nlohmann::json record = RecordJson(r);
    const auto copy = tools::CopyPathOf(set, r);
    record["handsetPath"] = text::ToUtf8Lossy(r.HandsetPath());
    // An empty text stands for a record whose copy has no path within the data folder; HistoryText
    // puts a remark there instead.
    record["copy"] = copy ? ShownPath(*copy) : std::string();
    list.push_back(std::move(record));
  }
  // The patterns joined with spaces, for the message when nothing matches.
  std::string asked;
  for (const std::string& pattern : patterns) asked += (asked.empty() ? "" : " ") + pattern;
  *data = {{"catalogue", ShownPath(set.CatalogueFile())}, {"patterns", patterns}, {"records", list}};
  *text = Heading(set) + (records->empty() ? "\n(no copies of " + asked + ")" : HistoryText(set, *records));
  return kExitSuccess;
}

// The path is handed on as a pattern, so a folder gives every copy below it, and a file without
// copies gives an empty list and kExitSuccess.
int ReadHandsetFileHistory(const AppContext& context, const std::string& handsetPath, nlohmann::json* data,
                           std::string* text) {
  return ReadHistory(context, {handsetPath}, data, text);
}

// The callbacks keep a reference to `context`, so it must outlive the parsing and the action that
// Run calls afterwards.
void AddCatalogueCommands(CLI::App& app, AppContext& context) {
  auto* catalogue = app.add_subcommand("catalogue", "Show the records of the current handset's backup catalogue");
  // "dabackup catalogue" alone is thus a parse error, for which CommandMistake lists the commands
  // there are.
  catalogue->require_subcommand(1);

  // Shared because the parser fills the options in after this function has returned; the callback
  // and the action keep them alive until List reads them.
  auto listOptions = std::make_shared<ListOptions>();
  auto* list = catalogue->add_subcommand("list", "Every record: its texts, level, size, date, checksum and version");
  list->add_option("--level", listOptions->level, "Only the records of this archive level (0: the Backup folder)")
      ->type_name("N");
  // The callback runs during parsing and only stores the action. Run calls it later, once --home,
  // --device and --trace have taken effect, so nothing may read the registry here.
  list->callback([&context, listOptions] {
    context.action = [&context, listOptions] { return List(context, *listOptions); };
  });

  auto historyOptions = std::make_shared<HistoryOptions>();
  auto* history = catalogue->add_subcommand(
      "history", "The stored copies of handset files: level, size, date, checksum and where each copy lies");
  history
      ->add_option("PATTERN", historyOptions->patterns,
                   "A handset file (C:\\Documents\\a.txt), a folder (everything below it), a pattern with * and ? "
                   "(C:\\Documents\\*.doc), or a name found in every folder (a.txt, *.doc); case is ignored")
      ->required();
  history->footer(
      "Examples:\n"
      "  dabackup catalogue history 'C:\\Documents\\Letters\\To the bank.txt'\n"
      "  dabackup catalogue history 'C:\\Documents'        every copy below C:\\Documents\n"
      "  dabackup catalogue history '*.doc'                every .doc file of every drive\n"
      "A copy at level 0 is the current one (DATA/backup); level 1 the one before it (DATA/Archive1), and so on.\n"
      "'dabackup restore PATTERN --level N --to DIR' brings copies back.");
  // Set up as for list: the patterns are read when the action runs, and `required` above sees to
  // it that there is at least one.
  history->callback([&context, historyOptions] {
    context.action = [&context, historyOptions] { return History(context, *historyOptions); };
  });
}

}  // namespace dab::app
