#include "tools/as_of.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_set>

#include "platform/base/text.h"
#include "platform/time/filetime.h"

namespace dab::tools {
namespace {

using catalogue::CatalogueRecord;

constexpr double kOleUnixEpoch = 25569.0;  // 1970-01-01 as an OLE date
constexpr double kSecondsPerDay = 86400.0;

}  // namespace

double OleDateOf(const FILETIME& ft) {
  const double seconds = (static_cast<double>(time::ToTicks(ft)) - static_cast<double>(time::kUnixEpochTicks)) /
                         static_cast<double>(time::kTicksPerSecond);
  return kOleUnixEpoch + seconds / kSecondsPerDay;
}

namespace {

// A key under which one handset path's copies meet, whatever the case of its letters.
std::u16string PathKey(const CatalogueRecord& record) { return text::FoldName(record.HandsetPath()); }

void SortByPath(std::vector<const CatalogueRecord*>& records) {
  std::sort(records.begin(), records.end(), [](const CatalogueRecord* a, const CatalogueRecord* b) {
    return text::NameICompare(a->HandsetPath(), b->HandsetPath()) < 0;
  });
}

}  // namespace

namespace {

// Whether `run` fetched the copy: by the paths it names, else (a run logged before the log named
// them, or a copy without a date) when it ended at or after the copy's date. Half a second of slack: the catalogue keeps
// whole seconds.
bool Fetched(const RunRecord& run, const std::unordered_set<std::u16string>& copiedPaths, const std::u16string& key,
             double date) {
  // An empty folder's record has no date: the first run after its older copy made it.
  if (run.listsPaths && date != 0.0) return copiedPaths.contains(key);
  return OleDateOf(run.end) + 0.5 / kSecondsPerDay >= date;
}

std::vector<std::unordered_set<std::u16string>> CopiedPaths(const std::vector<RunRecord>& runs) {
  std::vector<std::unordered_set<std::u16string>> sets;
  for (const RunRecord& run : runs) {
    std::unordered_set<std::u16string>& set = sets.emplace_back();
    for (const std::string& path : run.copied) set.insert(text::FoldName(text::FromUtf8(path)));
  }
  return sets;
}

std::vector<double> BackedUpAt(const std::vector<const CatalogueRecord*>& copies, const std::vector<RunRecord>& runs,
                               const std::vector<std::unordered_set<std::u16string>>& copiedPaths) {
  std::vector<std::size_t> order(copies.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The oldest copy (the highest level) first: each later copy came with a later run.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return copies[a]->archiveLevel > copies[b]->archiveLevel; });
  std::vector<double> at(copies.size(), 0.0);
  std::size_t nextRun = 0;
  double previous = 0.0;
  for (std::size_t i : order) {
    const double date = copies[i]->fileDate;
    const std::u16string key = PathKey(*copies[i]);
    while (nextRun < runs.size() && !Fetched(runs[nextRun], copiedPaths[nextRun], key, date)) ++nextRun;
    if (nextRun < runs.size()) {
      at[i] = OleDateOf(runs[nextRun].end);
      ++nextRun;
    } else {
      at[i] = std::max(date, previous);
    }
    previous = at[i];
  }
  return at;
}

}  // namespace

std::vector<double> BackedUpAt(const std::vector<const CatalogueRecord*>& copies, const std::vector<RunRecord>& runs) {
  return BackedUpAt(copies, runs, CopiedPaths(runs));
}

std::vector<const CatalogueRecord*> CopiesAsOf(const std::vector<CatalogueRecord>& records,
                                               const std::vector<RunRecord>& runs, double when) {
  std::map<std::u16string, std::vector<const CatalogueRecord*>> byPath;
  for (const CatalogueRecord& record : records) byPath[PathKey(record)].push_back(&record);
  // A copy that a run before the moment removed, since its file had left the handset, is gone.
  std::map<std::u16string, std::vector<double>> removals;
  for (const RunRecord& run : runs) {
    const double end = OleDateOf(run.end);
    if (end > when) continue;
    for (const std::string& path : run.removed) removals[text::FoldName(text::FromUtf8(path))].push_back(end);
  }
  const std::vector<std::unordered_set<std::u16string>> copiedPaths = CopiedPaths(runs);
  std::vector<const CatalogueRecord*> state;
  for (const auto& [key, copies] : byPath) {
    const std::vector<double> at = BackedUpAt(copies, runs, copiedPaths);
    // The last copy to become current by then; at the same moment, the lower level (the newer).
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < copies.size(); ++i) {
      if (at[i] > when) continue;
      if (!chosen || at[i] > at[*chosen] || (at[i] == at[*chosen] && copies[i]->archiveLevel < copies[*chosen]->archiveLevel))
        chosen = i;
    }
    if (!chosen) continue;
    const auto removed = removals.find(key);
    const bool gone = removed != removals.end() && std::any_of(removed->second.begin(), removed->second.end(),
                                                               [&](double end) { return end >= at[*chosen]; });
    if (!gone) state.push_back(copies[*chosen]);
  }
  SortByPath(state);
  return state;
}

std::vector<const CatalogueRecord*> CurrentCopies(const std::vector<CatalogueRecord>& records) {
  std::vector<const CatalogueRecord*> state;
  for (const CatalogueRecord& record : records)
    if (record.archiveLevel == 0) state.push_back(&record);
  SortByPath(state);
  return state;
}

StateDiff DiffStates(const std::vector<const CatalogueRecord*>& from, const std::vector<const CatalogueRecord*>& to) {
  std::map<std::u16string, const CatalogueRecord*> before;
  for (const CatalogueRecord* record : from) before.emplace(PathKey(*record), record);
  StateDiff diff;
  for (const CatalogueRecord* record : to) {
    const auto old = before.find(PathKey(*record));
    if (old == before.end()) {
      diff.added.push_back(record);
      continue;
    }
    const CatalogueRecord& was = *old->second;
    if (was.fileSize != record->fileSize || was.checkSum != record->checkSum || was.fileDate != record->fileDate)
      diff.changed.emplace_back(&was, record);
    before.erase(old);
  }
  for (const CatalogueRecord* record : from)
    if (before.contains(PathKey(*record))) diff.removed.push_back(record);
  return diff;
}

std::optional<double> ParseMoment(std::string_view given) {
  std::string text(given);
  const bool utc = !text.empty() && (text.back() == 'Z' || text.back() == 'z');
  if (utc) text.pop_back();
  int year = 0, month = 0, day = 0, hour = 23, minute = 59, second = 59;
  char separator = 0;
  int consumed = 0;
  const int read = std::sscanf(text.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n:%2d%n", &year, &month, &day, &consumed,
                               &separator, &hour, &minute, &consumed, &second, &consumed);
  if (read == 3) {
    hour = 23, minute = 59, second = 59;
  } else if (read == 6) {
    second = 0;
  } else if (read != 7) {
    return std::nullopt;
  }
  if (static_cast<std::size_t>(consumed) != text.size()) return std::nullopt;
  if (read > 3 && separator != ' ' && separator != 'T') return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970)
    return std::nullopt;
  SYSTEMTIME st{static_cast<WORD>(year), static_cast<WORD>(month), 0, static_cast<WORD>(day),
                static_cast<WORD>(hour), static_cast<WORD>(minute), static_cast<WORD>(second), 0};
  FILETIME ft{};
  if (!time::SystemTimeToFileTime(st, &ft)) return std::nullopt;
  if (!utc) {
    FILETIME asUtc{};
    if (!time::LocalFileTimeToFileTime(ft, &asUtc)) return std::nullopt;
    ft = asUtc;
  }
  return OleDateOf(ft);
}

}  // namespace dab::tools
