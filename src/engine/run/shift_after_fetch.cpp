#include "engine/run/shift_after_fetch.h"

#include <string>
#include <unordered_map>

#include "engine/archive/archive_levels.h"
#include "engine/core/engine_state.h"
#include "engine/core/pc_paths.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::engine {
namespace {

// Whether the Backup copy of CopyList entry `entry` is already the handset's file as listed (the
// same size and last-write time): a copy an interrupted run had finished was put in place after
// the scan. Its shift was made then; replacing it shifts nothing more. (A planned shift makes the
// same comparison on the look at the levels it has already taken.)
bool BackupIsThisVersion(EngineState& state, const FileEntry& entry) {
  const PcPath backup = MakeBackupPath(state, entry.path.c_str());
  files::FindData info;
  if (!backup || files::GetFileInfo(backup.path, &info) != 0) return false;
  return (info.attributes & kAttributeFolder) == 0 && info.size == entry.size && info.lastWriteTime == entry.modified;
}

}  // namespace

std::vector<bool> PlanShiftsAfterFetch(EngineState& state) {
  std::vector<bool> waits(state.ArchiveList.size(), false);
  if (state.NumArchiveLevels == 0) return waits;
  // The archived PC files by folded path (in PC form: handset TABs are spaces there).
  std::unordered_map<std::u16string, std::size_t> files;
  for (std::size_t i = 0; i < state.ArchiveList.size(); ++i) {
    const FileEntry& archived = state.ArchiveList[i];
    if (!archived.IsFolder()) files.emplace(text::FoldName(NormalizedTabs(archived.path)), i);
  }
  if (files.empty()) return waits;
  for (FileEntry& entry : state.CopyList) {
    if (entry.IsFolder() || !entry.MayBeFetched()) continue;
    auto found = files.find(text::FoldName(NormalizedTabs(entry.path)));
    if (found == files.end()) continue;
    entry.shiftFirst = found->second;
    waits[found->second] = true;
  }
  return waits;
}

LONG ShiftBeforeReplacing(EngineState& state, CatalogueRecords& catalogue, FileEntry& entry) {
  if (entry.shiftFirst == FileEntry::kNoShift || entry.shiftFirst >= state.ArchiveList.size()) return 0;
  const std::size_t index = entry.shiftFirst;
  entry.shiftFirst = FileEntry::kNoShift;  // whatever happens, this version is shifted at most once
  if (BackupIsThisVersion(state, entry)) return 0;
  const LONG r = ArchiveBeforeReplacing(state, catalogue, index);
  if (r == 0) return 0;
  KeepForArchiving(entry, state.ArchiveList[index], r);
  return r;
}

void KeepForArchiving(FileEntry& entry, const FileEntry& archived, LONG status) {
  entry.shiftFirst = FileEntry::kNoShift;
  entry.archiveFailed = true;
  const bool told = archived.problemKind != kProblemNone;
  entry.problemKind = told ? archived.problemKind : kProblemArchiveFile;
  entry.problemCode = told ? archived.problemCode : static_cast<DWORD>(status);
  entry.problemPath = told ? archived.problemPath : entry.path;
}

}  // namespace dab::engine
