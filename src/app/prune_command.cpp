// dabackup prune [--dry-run] [--drive-folders] [--handset DIR]: removes the archive levels above
// the number kept, and (asked for) the drive folders no drive of the handset maps to, each with
// its catalogue records.

#include <memory>
#include <optional>

#include "app/backup_set_view.h"
#include "app/commands.h"
#include "app/exit_codes.h"
#include "app/session_view.h"
#include "catalogue/catalogue_listing.h"
#include "platform/base/text.h"
#include "tools/device_link.h"
#include "tools/prune.h"

namespace dab::app {
namespace {

// Filled by the command line parser. As they stand, the defaults really remove levels, leave drive
// folders alone and name no handset.
struct PruneOptions {
  bool dryRun = false;
  bool driveFolders = false;
  std::string handset;
};

// `kept` appears only in the text for a level, as in "(level 5, above the 3 kept)"; a drive folder
// is explained by the missing drive instead.
std::string What(const tools::PruneTarget& target, WORD kept) {
  if (target.kind == tools::PruneTarget::Kind::kLevel)
    return ShownPath(target.folder) + " (level " + std::to_string(target.level) + ", above the " +
           std::to_string(kept) + " kept)";
  return ShownPath(target.folder) + " (drive folder " + text::ToUtf8Lossy(target.driveFolder) + " at level " +
         std::to_string(target.level) + ", which no drive of the handset maps to)";
}

// Only exactly 1 takes the singular, so an empty folder reads "0 files" and "0 records".
std::string Counts(std::size_t files, std::uint64_t bytes, std::size_t records) {
  return std::to_string(files) + (files == 1 ? " file, " : " files, ") + Bytes(static_cast<std::int64_t>(bytes)) + ", " +
         std::to_string(records) + (records == 1 ? " record" : " records");
}

// Describes the target as planned, with its records as a count and not their ids. Prune adds the
// keys that tell what happened to it.
nlohmann::json TargetJson(const tools::PruneTarget& target) {
  return {{"kind", target.kind == tools::PruneTarget::Kind::kLevel ? "level" : "drive-folder"},
          {"level", target.level},
          {"driveFolder", text::ToUtf8Lossy(target.driveFolder)},
          {"folder", ShownPath(target.folder)},
          {"files", target.files},
          {"bytes", target.bytes},
          {"records", target.recordIds.size()}};
}

// An absent `driveFolders` means that no handset was named and drive folders were not compared,
// which differs from a list that is merely empty. The plan is made first and then carried out, or
// only reported in a dry run, and the same report feeds both the text and the JSON.
int Prune(const AppContext& context, const PruneOptions& options,
          const std::optional<std::vector<std::u16string>>& driveFolders) {
  HeldBackup backup;
  // A nonzero code ends the command here, before anything is planned or removed.
  if (int rc = OpenHeldBackup(context, &backup)) return rc;
  // This and `records` refer into `backup`, which therefore has to live until the end of the
  // function.
  const tools::BackupSet& set = backup.set;
  const std::vector<catalogue::CatalogueRecord>& records = backup.records;
  const tools::PrunePlan plan = tools::PlanPrune(set, records, driveFolders, options.driveFolders);
  const tools::PruneReport report = tools::Prune(set, plan, options.dryRun);
  // A catalogue failure ends the command with that message alone; the outcomes are not listed.
  if (!report.catalogueFailure.empty()) return context.Fail(kExitFailed, report.catalogueFailure);

  nlohmann::json removed = nlohmann::json::array();
  nlohmann::json left = nlohmann::json::array();
  std::string text;
  for (const tools::PruneOutcome& outcome : report.outcomes) {
    // "files", "bytes" and "records" come from the plan, while the keys added below come from the
    // outcome, so a partial removal can be seen by comparing them.
    nlohmann::json entry = TargetJson(outcome.target);
    entry["removed"] = outcome.removed;
    entry["bytesFreed"] = outcome.bytesFreed;
    entry["recordsRemoved"] = outcome.recordsRemoved;
    entry["problems"] = outcome.problems;
    removed.push_back(std::move(entry));
    // The dry run is tested first, so its wording never claims a removal. The line's file count is
    // the planned one; bytes and records are the outcome's.
    text += std::string(options.dryRun ? "would remove " : (outcome.removed ? "removed " : "could not remove all of ")) +
            What(outcome.target, set.archiveLevels) + ": " +
            Counts(outcome.target.files, outcome.bytesFreed, outcome.recordsRemoved) + "\n";
    // Problems are reported one by one and do not end the loop, so the remaining outcomes are
    // still listed.
    for (const std::string& problem : outcome.problems) context.Problem(problem);
  }
  // These folders stay on disk and are only listed, so their counts come straight from the plan.
  for (const tools::PruneTarget& target : plan.driveFoldersLeft) {
    left.push_back(TargetJson(target));
    text += "kept " + What(target, set.archiveLevels) + ": " + Counts(target.files, target.bytes, target.recordIds.size()) +
            "; --drive-folders removes it (a memory card that is out of the handset is no drive either)\n";
  }
  // One drive folder left in place is enough to suppress this message, since there was something
  // to prune.
  if (report.outcomes.empty() && plan.driveFoldersLeft.empty())
    text += "nothing to prune: no level above the " + std::to_string(set.archiveLevels) + " archive levels kept" +
            (driveFolders ? ", and every drive folder is a drive of the handset\n" : "\n");
  // Added whatever was removed, so that a run without a handset is not taken as a check of the
  // drive folders.
  if (!driveFolders)
    text += "(drive folders were not looked at: name the handset with --handset DIR or DABACKUP_HANDSET to find "
            "those no drive maps to)\n";
  text += std::string(options.dryRun ? "would free " : "freed ") + Bytes(static_cast<std::int64_t>(report.BytesFreed()));
  context.Print({{"dryRun", options.dryRun},
                 {"archiveLevels", set.archiveLevels},
                 {"driveFoldersChecked", driveFolders.has_value()},
                 {"removed", removed},
                 {"driveFoldersLeft", left},
                 {"bytesFreed", report.BytesFreed()}},
                text);
  // Decided after printing, so an incomplete removal still gives its full report but ends with the
  // failure code.
  return report.Complete() ? kExitSuccess : kExitFailed;
}

// Without a handset only the levels are pruned, and asking for drive folders is then a usage
// error. With one, its drives are read first and their folder names handed to Prune.
int PruneWithHandset(const AppContext& context, const PruneOptions& options) {
  if (!HandsetNamed(options.handset)) {
    if (options.driveFolders)
      return context.Fail(kExitUsage, "--drive-folders needs the handset: name it with --handset DIR or DABACKUP_HANDSET");
    return Prune(context, options, std::nullopt);
  }
  return WithDeviceLink(context, options.handset, [&](const ComPtr<IDeviceLink>& link) {
    std::vector<tools::HandsetDrive> drives;
    // Any nonzero status stops before pruning: with drives missing from the list, their folders
    // would look like ones no drive maps to.
    if (LONG status = tools::ReadHandsetDrives(*link.Get(), &drives))
      return context.Fail(kExitFailed, "cannot list the handset's drives: " + CodeText(status));
    std::vector<std::u16string> names;
    for (const tools::HandsetDrive& drive : drives) names.push_back(drive.folderName);
    // Runs inside the callback, and its exit code is passed back as the callback's result.
    return Prune(context, options, names);
  });
}

}  // namespace

void AddPruneCommands(CLI::App& app, AppContext& context) {
  // Shared, because the parser writes into it and the callbacks read it after this function has
  // returned.
  auto options = std::make_shared<PruneOptions>();
  auto* prune = app.add_subcommand("prune", "Remove archive levels above the number kept, with their records");
  prune->add_flag("--dry-run", options->dryRun, "Name what would be removed and the space it would free; remove nothing");
  prune->add_flag("--drive-folders", options->driveFolders,
                  "Also remove the drive folders that no drive of the handset maps to any more (a memory card "
                  "renamed); needs the handset");
  prune->add_option("--handset", options->handset,
                    "The handset folder, to find the drive folders no drive maps to (default: $DABACKUP_HANDSET)")
      ->type_name("DIR");
  prune->footer(
      "After 'dabackup config set archive-levels N' lowers the number of levels, the folders DATA/ArchiveK above N\n"
      "stay until prune removes them, each with its catalogue records; 'dabackup verify' holds afterwards.\n"
      "With the handset named, prune also lists the drive folders no drive maps to; it removes them only with\n"
      "--drive-folders, since a memory card that is out of the handset maps to no drive either.");
  prune->callback([&context, options] {
    // Parsing only stores the action; the pruning happens when it is called. The lambda holds its
    // own share of the options but only a reference to `context`, which must outlive it.
    context.action = [&context, options] { return PruneWithHandset(context, *options); };
  });
}

}  // namespace dab::app
