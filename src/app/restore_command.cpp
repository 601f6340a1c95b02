// dabackup restore PATTERN... [--level N | --as-of DATE] (--to DIR | --to-handset) [--overwrite]
// [--dry-run]:
// brings copies of the current handset's backup back, into a folder of this computer or onto the
// handset.

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>
#include <unordered_set>

#include "app/backup_set_view.h"
#include "app/commands.h"
#include "app/exit_codes.h"
#include "app/session_view.h"
#include "app/shown_time.h"
#include "catalogue/catalogue_listing.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/time/filetime.h"
#include "tools/as_of.h"
#include "tools/restore.h"
#include "tools/run_log.h"

namespace dab::app {
namespace {

// Resolves the patterns against the catalogue's records into a plan, has tools::RestoreEach bring
// the planned copies to a folder or the handset, and reports the outcome. Restore checks the
// options, opens the backup, builds the plan by level or by date, and refuses when a pattern
// matches nothing, before a target is made. RunRestore passes each finished item to an
// ItemReporter, which sends problems out at once and keeps the listing in a Spool. Report comes
// last, because the summary with its counts is printed ahead of the spooled items.
struct RestoreOptions {
  std::vector<std::string> patterns;
  // Checked in Restore to be 0 to 32767 before it is narrowed to 16 bits; not used when asOf is
  // set.
  int level = 0;
  std::string asOf;  // --as-of DATE: per file, the copy current then
  // Empty means not given. Past the first check in Restore, exactly one of `to` and `toHandset` is
  // set.
  std::string to;
  bool toHandset = false;
  bool overwrite = false;
  bool dryRun = false;
  std::string handset;
};

std::string LevelList(const std::vector<std::int16_t>& levels) {
  std::string text;
  for (std::int16_t level : levels) text += (text.empty() ? "" : ", ") + std::to_string(level);
  return text;
}

// For plans by level only, as the text names plan.level. For *.txt at level 1, held at levels 0
// and 2, it adds a line "*.txt matches nothing at level 1 (it is at levels 0, 2: give --level N)".
// Each entry starts with its line break, so the result can directly follow a heading.
std::string Unmatched(const tools::RestorePlan& plan) {
  std::string text;
  for (const auto& u : plan.unmatched) {
    text += "\n  " + text::ToUtf8Lossy(u.pattern) + " matches nothing at level " + std::to_string(plan.level);
    text += u.levelsHoldingIt.empty()
                ? " (nor at any other level)"
                : std::string(" (it is at level") + (u.levelsHoldingIt.size() > 1 ? "s " : " ") +
                      LevelList(u.levelsHoldingIt) + ": give --level N)";
  }
  return text;
}

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Text kept aside until the summary that comes before it is printed: in a temporary file, so
// that a restore of many files does not hold a line (or a JSON object) of each in memory.
class Spool {
 public:
  // tmpfile gives null when no file can be made; Append then keeps everything in held_. The file
  // vanishes when it is closed.
  Spool() : file_(std::tmpfile()) {}
  // A copy would share the FILE pointer, and both destructors would close it.
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool() {
    if (file_ != nullptr) std::fclose(file_);
  }
  void Append(std::string_view text) {
    if (file_ == nullptr || std::fwrite(text.data(), 1, text.size(), file_) != text.size()) held_ += text;
  }
  // What was appended, in order.
  void WriteTo(std::ostream& out) {
    // A stdio stream that was just written must be flushed or repositioned before it is read; the
    // rewind also goes back to the first item.
    if (file_ != nullptr && std::fflush(file_) == 0) {
      std::rewind(file_);
      std::array<char, 1 << 16> buffer{};
      // Reads 65536 bytes at a time: a spool of 70000 bytes comes as 65536, then 4464, and the
      // next read gives 0 and ends the loop.
      for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), file_)) > 0;) out.write(buffer.data(), n);
    }
    out << held_;
  }

 private:
  std::FILE* file_;
  std::string held_;  // what the file could not take
};

// Each item as it is done: a line of the listing, or a problem on standard error at once.
class ItemReporter {
 public:
  // Context, target and options are kept as references and must outlive the reporter.
  // `clearsProgress` says that a progress line may be standing on the terminal when a problem is
  // reported.
  ItemReporter(const AppContext& context, const tools::RestoreTarget& target, const RestoreOptions& options,
               bool clearsProgress)
      : context_(context), target_(target), options_(options), clearsProgress_(clearsProgress) {}

  // In JSON mode each item is spooled whatever its outcome, and damaged or failed ones are also
  // reported as problems. In text mode those two appear only as problems, not in the listing.
  void operator()(const tools::RestoreItem& item) {
    using Outcome = tools::RestoreItem::Outcome;
    const std::string handsetPath = text::ToUtf8Lossy(item.handsetPath);
    if (context_.json) {
      // The comma goes before each object but the first, so two items give "{...},{...}". The
      // enclosing brackets come from Print.
      spool_.Append(std::string(items_++ == 0 ? "" : ",") + ItemJson(item, handsetPath).dump());
    }
    switch (item.outcome) {
      case Outcome::kRestored:
        if (context_.json) break;
        // The line break leads, since the summary ends without one and Print adds the last. A
        // restore without items thus prints just the summary line. A restored item that carries a
        // detail is marked as damaged.
        spool_.Append(std::string("\n  ") + (options_.dryRun ? "would restore " : "restored  ") + handsetPath +
                      "  to  " + target_.Shown(item.target) +
                      (item.detail.empty() ? std::string() : "  (damaged: " + item.detail + ")"));
        break;
      case Outcome::kKeptNewer:
        // A kept file is part of the normal listing, not a problem, so it goes to the spool.
        if (!context_.json) spool_.Append("\n  kept      " + handsetPath + ": " + item.detail + " (--overwrite replaces it)");
        break;
      // What was not restored is a problem: on standard error, also for a script that keeps only that.
      case Outcome::kDamaged:
        Problem(handsetPath + ": not restored: " + item.detail +
                " (the copy no longer matches its record; --overwrite restores it anyway)");
        break;
      case Outcome::kFailed:
        Problem(handsetPath + ": not restored: " + item.detail);
        break;
    }
  }

  // The summary, then the items kept aside: the text listing, or the JSON object with its
  // "items" written in place from the spool.
  void Print(nlohmann::json data, const std::string& summary) {
    if (context_.json) {
      // The empty array puts the text "items":[] into the dump, for the search below to find. This
      // relies on dump() without an indent, which writes no blanks between the tokens.
      data["items"] = nlohmann::json::array();
      const std::string whole = data.dump();
      // A key's quotes are never so in a dumped string value (they are escaped there).
      constexpr std::string_view kItems = "\"items\":[]";
      const std::size_t at = whole.find(kItems);
      // Cuts between the two brackets. In {"bytes":5,"items":[],"level":0} the match is at 11 and
      // 10 characters long, so the first part is 20 characters, up to and including "[". The
      // spooled objects follow, then the rest from "]" on.
      std::cout << whole.substr(0, at + kItems.size() - 1);
      spool_.WriteTo(std::cout);
      std::cout << whole.substr(at + kItems.size() - 1) << '\n';
    } else if (!context_.quiet) {
      std::cout << summary;
      spool_.WriteTo(std::cout);
      std::cout << '\n';
    }
  }

 private:
  // A last-write time or record date of zero gives null in its Utc field, while the raw number
  // beside it stays 0. Paths the item does not have become empty strings without going through the
  // path conversion.
  nlohmann::json ItemJson(const tools::RestoreItem& item, const std::string& handsetPath) const {
    return {{"outcome", tools::OutcomeName(item.outcome)},
            {"handsetPath", handsetPath},
            {"copy", item.copyPath.empty() ? std::string() : ShownPath(item.copyPath)},
            {"target", item.target.empty() ? std::string() : target_.Shown(item.target)},
            {"folder", item.folder},
            {"size", item.size},
            {"lastWrite", static_cast<std::int64_t>(time::ToTicks(item.lastWrite))},
            {"lastWriteUtc", time::ToTicks(item.lastWrite) == 0 ? nlohmann::json()
                                                                : nlohmann::json(time::FormatIso8601Utc(item.lastWrite))},
            {"recordDate", item.recordDate},
            {"recordDateUtc", item.recordDate == 0.0 ? nlohmann::json()
                                                     : nlohmann::json(time::FormatOleDateIso8601(item.recordDate))},
            {"detail", item.detail}};
  }

  void Problem(const std::string& message) const {
    // Blanks out the progress text and returns to the start of the line, so that the message does
    // not run into it.
    if (clearsProgress_) std::cerr << "\r              \r";
    context_.Problem(message);
  }

  const AppContext& context_;
  const tools::RestoreTarget& target_;
  const RestoreOptions& options_;
  const bool clearsProgress_;
  Spool spool_;
  // Advances in JSON mode only, where it decides whether a comma is needed.
  std::size_t items_ = 0;
};

// Builds the summary from the report's counts, such as "restored 3 items (...) from level 0 to the
// handset; kept 1 newer file". Kept, damaged and failed counts of zero are left out of the text,
// but the JSON object has them.
int Report(const tools::RestorePlan& plan, const tools::RestoreReport& report,
           const RestoreOptions& options, const std::string& destination, ItemReporter& items) {
  using Outcome = tools::RestoreItem::Outcome;
  const std::size_t restored = report.Count(Outcome::kRestored);
  const std::string from = options.asOf.empty() ? "level " + std::to_string(plan.level) : "the backup as of " + options.asOf;
  std::string summary = (options.dryRun ? "would restore " : "restored ") + Plural(restored, "item", "items") + " (" +
                        Bytes(static_cast<std::int64_t>(report.BytesRestored())) + ") from " + from + " to " +
                        destination;
  if (const std::size_t kept = report.Count(Outcome::kKeptNewer)) summary += "; kept " + Plural(kept, "newer file", "newer files");
  if (const std::size_t damaged = report.Count(Outcome::kDamaged))
    summary += "; " + Plural(damaged, "damaged copy", "damaged copies") + " not restored (listed on standard error)";
  if (const std::size_t failed = report.Count(Outcome::kFailed))
    summary += "; " + Plural(failed, "failure", "failures") + " (listed on standard error)";
  // Exactly one of "level" and "asOf" is not null. A plan made by date takes copies from whatever
  // level was current then, so a level would say nothing about it.
  items.Print({{"level", options.asOf.empty() ? nlohmann::json(plan.level) : nlohmann::json()},
               {"asOf", options.asOf.empty() ? nlohmann::json() : nlohmann::json(options.asOf)},
               {"destination", destination},
               {"toHandset", options.toHandset},
               {"dryRun", options.dryRun},
               {"restored", restored},
               {"keptNewer", report.Count(Outcome::kKeptNewer)},
               {"damaged", report.Count(Outcome::kDamaged)},
               {"failed", report.Count(Outcome::kFailed)},
               {"bytes", report.BytesRestored()}},
              summary);
  // The exit code depends on Complete(), not on what was printed: a full summary can still come
  // with kExitFailed.
  return report.Complete() ? kExitSuccess : kExitFailed;
}

int RunRestore(const AppContext& context, const tools::BackupSet& set, const tools::RestorePlan& plan,
               tools::RestoreTarget& target, const RestoreOptions& options, const std::string& destination) {
  // Tests standard error, where the progress is drawn, so it also shows while standard output goes
  // to a file. A single record gets no progress line.
  const bool showProgress = !context.json && !context.quiet && ::isatty(2) != 0 && plan.records.size() > 1;
  tools::RestoreProgress progress;
  if (showProgress) {
    progress = [](std::size_t done, std::size_t total, const std::u16string&) {
      // The division rounds down: 1 of 3 shows 33%, 2 of 3 shows 66%, and 100% appears only once
      // `done` reaches `total`.
      std::cerr << "\rrestoring " << done * 100 / total << "%   " << std::flush;
    };
  }
  ItemReporter items(context, target, options, showProgress);
  // The lambda refers to the reporter instead of copying it: its Spool cannot be copied, and
  // Report needs this same object to print what was collected.
  const tools::RestoreReport report = tools::RestoreEach(set, plan, target, {options.overwrite, options.dryRun}, progress,
                                                         [&](const tools::RestoreItem& item) { items(item); });
  // Must come before Report, whose summary may go to the same terminal and would otherwise start
  // behind the progress text.
  if (showProgress) std::cerr << "\r              \r" << std::flush;
  return Report(plan, report, options, destination, items);
}

// The plan of --as-of: of the copies current at that moment, those the patterns match.
int PlanRestoreAsOf(const AppContext& context, const tools::BackupSet& set,
                    const std::vector<catalogue::CatalogueRecord>& records, const std::vector<tools::HandsetPattern>& patterns,
                    const std::string& asOf, tools::RestorePlan* plan) {
  const std::optional<double> when = tools::ParseMoment(asOf);
  if (!when)
    return context.Fail(kExitUsage, "--as-of '" + asOf + "' is no date: give 2026-12-30, 2026-12-30 14:05 or "
                                    "2026-12-30T14:05:00Z (local time, or UTC with Z)\nRun 'dabackup restore --help' "
                                    "for more information.");
  const std::vector<tools::RunRecord> runs = tools::ReadRuns(set.RunLogFile());
  const std::vector<const catalogue::CatalogueRecord*> state = tools::CopiesAsOf(records, runs, *when);
  // Names the first run's end only when a run is logged and that end is known. Otherwise an empty
  // state goes on to the loop below, where every pattern ends up unmatched.
  if (!runs.empty() && time::ToTicks(runs.front().end) != 0 && state.empty())
    return context.Fail(kExitFailed, "no backup had ended by " + asOf + "; the first ended " +
                                         FormatShownTime(runs.front().end));
  // Keeps a record from being planned twice. If C:\Documents and *.doc are both given,
  // C:\Documents\a.doc matches both, but only the first insertion adds it to the plan. `matched`
  // is set before that test, so the second pattern does not count as unmatched.
  std::unordered_set<const catalogue::CatalogueRecord*> planned;
  for (const tools::HandsetPattern& pattern : patterns) {
    bool matched = false;
    for (const catalogue::CatalogueRecord* record : state) {
      if (!pattern.Matches(record->HandsetPath())) continue;
      matched = true;
      if (planned.insert(record).second) plan->records.push_back(record);
    }
    // The list of levels stays empty, since the search was by date. An unmatched pattern is no
    // failure here: the function still returns success and Restore decides.
    if (!matched) plan->unmatched.push_back({pattern.text(), {}});
  }
  return kExitSuccess;
}

int Restore(const AppContext& context, const RestoreOptions& options) {
  // The two sides are equal in the two wrong cases: with neither option both are true, with both
  // options both are false. Only exactly one destination gets past.
  if (options.to.empty() == !options.toHandset)
    return context.Fail(kExitUsage, "say where the copies go: --to DIR (a folder of this computer) or --to-handset");
  // Checked before the cast to std::int16_t below, which would turn 32768 into -32768.
  if (options.level < 0 || options.level > 32767)
    return context.Fail(kExitUsage, "an archive level is a number from 0 to 32767");
  // Has to live until RunRestore is done: `set` and `records` are references into it, and the plan
  // holds pointers to records.
  HeldBackup backup;
  if (int rc = OpenHeldBackup(context, &backup)) return rc;
  const tools::BackupSet& set = backup.set;
  const std::vector<catalogue::CatalogueRecord>& records = backup.records;
  std::vector<tools::HandsetPattern> patterns;
  for (const std::string& pattern : options.patterns) patterns.emplace_back(text::FromUtf8(pattern));
  tools::RestorePlan plan;
  if (options.asOf.empty()) {
    plan = tools::PlanRestore(records, patterns, static_cast<std::int16_t>(options.level));
  } else if (int rc = PlanRestoreAsOf(context, set, records, patterns, options.asOf, &plan)) {
    return rc;
  }
  // One unmatched pattern stops the whole restore before anything is written, even if the others
  // matched. For a date only the first such pattern is named; for a level the message below lists
  // them all.
  if (!plan.unmatched.empty() && !options.asOf.empty())
    return context.Fail(kExitFailed, "nothing was restored: " + text::ToUtf8Lossy(plan.unmatched.front().pattern) +
                                         " matches no file that the backup held as of " + options.asOf +
                                         "\n'dabackup catalogue history PATTERN' shows the copies kept and their dates");
  if (!plan.unmatched.empty())
    return context.Fail(kExitFailed, "nothing was restored:" + Unmatched(plan) +
                                         "\n'dabackup catalogue history PATTERN' shows the copies kept");

  if (options.toHandset) {
    return WithDeviceLink(context, options.handset, [&](const ComPtr<IDeviceLink>& link) {
      // Made inside the callback and owned by it, so the target is gone before WithDeviceLink gets
      // control back.
      auto target = tools::MakeHandsetTarget(link);
      return RunRestore(context, set, plan, *target, options, "the handset");
    });
  }
  std::error_code error;
  // Makes the path absolute and resolves its dots by text alone: in /home/u, "old/../new" becomes
  // /home/u/new. The summary shows this form.
  const std::filesystem::path folder = std::filesystem::absolute(options.to, error).lexically_normal();
  // A dry run neither makes the folder nor asks for it to exist. Otherwise the directory test
  // below decides, not the error code: a folder that was already there is fine, a plain file in
  // its place is refused.
  if (!options.dryRun) std::filesystem::create_directories(folder, error);
  if (!options.dryRun && !std::filesystem::is_directory(folder, error))
    return context.Fail(kExitFailed, "the folder " + folder.string() + " cannot be made");
  // The target takes the path in its PC form, while the summary keeps the host's form.
  auto target = tools::MakeFolderTarget(files::HostToPcPath(folder));
  return RunRestore(context, set, plan, *target, options, folder.string());
}

}  // namespace

void AddRestoreCommands(CLI::App& app, AppContext& context) {
  // Held by the callback and the action as well, since parsing and the restore itself both happen
  // after this function has returned.
  auto options = std::make_shared<RestoreOptions>();
  auto* restore = app.add_subcommand("restore", "Bring copies back: into a folder of this computer or onto the handset");
  restore
      ->add_option("PATTERN", options->patterns,
                   "A handset file (C:\\Documents\\a.txt), a folder (everything below it), a pattern with * and ? "
                   "(C:\\Documents\\*.doc), or a name found in every folder (*.doc); case is ignored")
      ->required();
  // The pointer is kept so that --as-of can exclude this option: a copy is chosen either by level
  // or by date.
  auto* level = restore->add_option("--level", options->level,
                                    "The archive level to take the copies from (default 0, the current one)")
                    ->type_name("N");
  restore
      ->add_option("--as-of", options->asOf,
                   "Take, per file, the copy the backup held at DATE (2026-12-30 is the end of that day, "
                   "2026-12-30 14:05 local time, 2026-12-30T14:05:00Z UTC)")
      ->type_name("DATE")
      ->excludes(level);
  auto* to = restore->add_option("--to", options->to,
                                 "Write a tree DIR/C/..., one folder per drive letter (itself a handset folder)")
                 ->type_name("DIR");
  auto* toHandset = restore->add_flag("--to-handset", options->toHandset, "Copy back onto the handset");
  // Makes the parser refuse both destinations together. Giving neither passes the parser and is
  // caught at the start of Restore.
  to->excludes(toHandset);
  restore->add_flag("--overwrite", options->overwrite,
                    "Also replace files that are newer than the copy, and restore copies that no longer match "
                    "their record");
  restore->add_flag("--dry-run", options->dryRun, "List what would be written; write nothing");
  // Read only on the --to-handset path; together with --to it has no effect.
  restore->add_option("--handset", options->handset, "The handset folder, with --to-handset (default: $DABACKUP_HANDSET)")
      ->type_name("DIR");
  restore->footer(
      "Each file keeps its contents, last-write time and attributes. A file at the target that is newer than\n"
      "the copy is kept and listed; a copy whose size or checksum no longer matches its record is reported and\n"
      "not restored. --overwrite restores both.\n"
      "Examples:\n"
      "  dabackup restore 'C:\\Documents\\a.doc' --to ~/restored          the current copy\n"
      "  dabackup restore 'C:\\Documents\\a.doc' --level 2 --to ~/old     the copy two changes back\n"
      "  dabackup restore 'C:\\' --as-of 2026-12-24 --to ~/xmas          drive C as the backup held it then\n"
      "  dabackup restore 'C:\\Documents' --to-handset --handset ~/phone  a folder, back onto the handset\n"
      "'dabackup catalogue history PATTERN' shows which levels hold a file.");
  // Only stores the action. The restore runs when the context's action is called, and its result
  // is the exit code.
  restore->callback([&context, options] {
    context.action = [&context, options] { return Restore(context, *options); };
  });
}

}  // namespace dab::app
