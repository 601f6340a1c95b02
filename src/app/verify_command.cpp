// dabackup verify [--level N]: checks the current handset's backup against its catalogue and
// changes nothing. Exit 0 only when everything holds.

#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>

#include "app/backup_set_view.h"
#include "app/commands.h"
#include "app/exit_codes.h"
#include "app/session_view.h"
#include "catalogue/catalogue_listing.h"
#include "platform/base/text.h"
#include "tools/verify.h"

namespace dab::app {
namespace {

// An empty level means that the option was not given, which has to stay apart from level 0, the
// Backup folder.
struct VerifyOptions {
  std::optional<int> level;
};

// Names only the first and the last entry, so 0, 1, 2 reads "levels 0 to 2"; the range is true
// only of a list that is sorted and has no gaps.
std::string LevelsText(const std::vector<std::int16_t>& levels) {
  if (levels.empty()) return "no level";
  if (levels.size() == 1) return "level " + std::to_string(levels.front());
  return "levels " + std::to_string(levels.front()) + " to " + std::to_string(levels.back());
}

// Builds one line such as "verified 1 record, 1 file and 0 folders at level 0 (512 bytes read):
// everything holds". It ends without a full stop, as Verify may append where the findings are
// listed.
std::string Summary(const tools::VerifyReport& report) {
  std::string text = "verified " + std::to_string(report.records) + (report.records == 1 ? " record, " : " records, ") +
                     std::to_string(report.files) + (report.files == 1 ? " file and " : " files and ") +
                     std::to_string(report.folders) + (report.folders == 1 ? " folder" : " folders") + " at " +
                     LevelsText(report.levels) + " (" + Bytes(static_cast<std::int64_t>(report.bytesRead)) + " read): ";
  if (report.Holds()) return text + "everything holds";
  const std::size_t count = report.findings.size();
  return text + std::to_string(count) + (count == 1 ? " finding" : " findings");
}

int Verify(const AppContext& context, const VerifyOptions& options) {
  // Checked before the data folder is taken, and needed for the narrowing further down: without
  // the bound, 65536 would become level 0 as a 16-bit number and the wrong level would be checked.
  if (options.level && (*options.level < 0 || *options.level > 32767))
    return context.Fail(kExitUsage, "an archive level is a number from 0 to 32767");
  // Has to live until the function returns, since set and records below are references into it.
  HeldBackup backup;
  if (int rc = OpenHeldBackup(context, &backup)) return rc;
  const tools::BackupSet& set = backup.set;
  const std::vector<catalogue::CatalogueRecord>& records = backup.records;
  // Progress redraws one line with carriage returns, which only makes sense on a terminal, so
  // standard error (descriptor 2) is tested, not standard output.
  const bool showProgress = !context.json && !context.quiet && ::isatty(2) != 0;
  tools::VerifyProgress progress;
  if (showProgress) {
    progress = [](std::uint64_t done, std::uint64_t total, const std::u16string&) {
      // A total of 0 counts as done instead of dividing by zero. The share is rounded down, so 999
      // of 1000 shows 99%.
      std::cerr << "\rverifying " << (total == 0 ? 100 : done * 100 / total) << "%   " << std::flush;
    };
  }
  std::optional<std::int16_t> level;
  if (options.level) level = static_cast<std::int16_t>(*options.level);
  const tools::VerifyReport report = tools::Verify(set, records, level, progress);
  // Blanks out the progress text and goes back to the first column, so that the findings do not
  // start behind a leftover percentage.
  if (showProgress) std::cerr << "\r              \r" << std::flush;

  nlohmann::json findings = nlohmann::json::array();
  std::string text = Summary(report);
  for (const tools::Finding& f : report.findings) {
    // Carries the PC path twice, as shown to people and as the engine holds it; both are empty for
    // a finding that has only a handset path.
    findings.push_back({{"kind", tools::KindName(f.kind)},
                        {"level", f.level},
                        {"path", f.pcPath.empty() ? std::string() : ShownPath(f.pcPath)},
                        {"pcPath", text::ToUtf8Lossy(f.pcPath)},
                        {"handsetPath", text::ToUtf8Lossy(f.handsetPath)},
                        {"recordId", f.recordId},
                        {"detail", f.detail}});
    // Each finding is a problem: on standard error, also for a script that keeps only that.
    std::string line = std::string(tools::KindName(f.kind)) + "  " +
                       (f.pcPath.empty() ? text::ToUtf8Lossy(f.handsetPath) : ShownPath(f.pcPath));
    // The handset path follows in brackets only when the line began with a PC path; otherwise the
    // line already starts with it and would name it twice.
    if (!f.handsetPath.empty() && !f.pcPath.empty()) line += "  (" + text::ToUtf8Lossy(f.handsetPath) + ")";
    context.Problem(line + ": " + f.detail);
  }
  if (!report.Holds()) text += " (listed on standard error)";
  context.Print({{"catalogue", ShownPath(set.CatalogueFile())},
                 {"dataPath", ShownPath(set.dataPath)},
                 {"archiveLevels", set.archiveLevels},
                 {"levels", report.levels},
                 {"records", report.records},
                 {"files", report.files},
                 {"folders", report.folders},
                 {"bytesRead", report.bytesRead},
                 {"holds", report.Holds()},
                 {"findings", findings}},
                text);
  return report.Holds() ? kExitSuccess : kExitFailed;
}

}  // namespace

void AddVerifyCommands(CLI::App& app, AppContext& context) {
  // Shared between the parser, which fills it after this function has returned, and the lambdas
  // below, whose copies of the pointer keep it alive.
  auto options = std::make_shared<VerifyOptions>();
  auto* verify = app.add_subcommand("verify", "Check the copies against the catalogue; changes nothing");
  verify->add_option("--level", options->level, "Check only this archive level (0: the Backup folder)")
      ->type_name("N");
  verify->footer(
      "Every record must have its copy at its level, of the recorded size and checksum (the sum of its bytes);\n"
      "every file below DATA/backup and DATA/ArchiveN, and every empty folder, must have exactly one record;\n"
      "no partial file of an interrupted transfer may be left. Each finding is one line on standard error:\n"
      "  changed      the copy is not what its record says (size, checksum, a file for a folder)\n"
      "  missing      a record without its copy\n"
      "  unrecorded   a file or empty folder without a record\n"
      "  duplicate    more than one record for one copy\n"
      "  partial      left by an interrupted transfer: the next backup removes it\n"
      "  above-levels an archive level above the number kept: 'dabackup prune' removes it\n"
      "  link, stray, unusable   something the data folder must not hold\n"
      "It takes the data folder as a backup does: while a backup runs it waits for nothing and exits 6.\n"
      "Exits 0 when everything holds, 1 when there is a finding.");
  // Parsing only stores the action, and the check starts when context.action is called. The
  // context is captured by reference, so it must outlive both the parser and the action.
  verify->callback([&context, options] {
    context.action = [&context, options] { return Verify(context, *options); };
  });
}

}  // namespace dab::app
