#include "engine/copies/damaged_copies.h"

#include <optional>
#include <unordered_set>
#include <vector>

#include "catalogue/copy_checksum.h"
#include "catalogue/level_record.h"
#include "engine/core/engine_state.h"
#include "engine/core/pc_paths.h"
#include "engine/core/trace_events.h"
#include "engine/copies/pc_helpers.h"
#include "engine/records/record_repair.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::engine {
namespace {


// The copy's bytes sum to the record's checksum (a checksum not known, or a copy that cannot be
// read, is left for verify to judge).
bool BytesAgree(const std::u16string& path, const catalogue::LevelRecord& record) {
  if (record.checkSum == -1) return true;
  catalogue::RecordChecksum sum;
  std::uint64_t bytes = 0;
  if (catalogue::SumCopy(path, &sum, &bytes) != ERROR_SUCCESS) return true;
  return sum.RecordValue() == record.checkSum;
}

bool IsDamaged(const catalogue::LevelRecord& record, const files::FindData& copy) {
  if (!catalogue::RecordDatesCopy(record, copy.lastWriteTime)) return false;  // another version
  return !catalogue::RecordTellsCopy(record, copy.size, copy.lastWriteTime) || !BytesAgree(record.pcPath, record);
}

}  // namespace

int RemoveDamagedBackupCopies(EngineState& state, CatalogueRecords& catalogue) {
  std::vector<catalogue::LevelRecord> records;
  if (!catalogue.RecordsOfLevel(state.DeviceName, 0, &records)) return 0;
  // The folded handset paths the run fetches, gathered at the first damaged copy: most runs find
  // none, and a first backup's copy list holds every file of the handset.
  std::optional<std::unordered_set<std::u16string>> fetched;
  const auto isFetched = [&](const std::u16string& handsetPath) {
    if (!fetched) {
      fetched.emplace();
      for (const FileEntry& entry : state.CopyList) {
        if (entry.MayBeFetched() && !entry.IsFolder()) fetched->insert(text::FoldName(entry.path));
      }
    }
    return fetched->contains(text::FoldName(handsetPath));
  };
  RecordRepair repair(state, catalogue);
  const PcHelpers helpers(state.DeviceLink.Get(), nullptr, state.DeviceName);
  int removed = 0;
  RecordGroup group(catalogue);
  for (const catalogue::LevelRecord& record : records) {
    if (record.fileType == kOpenFolderType) continue;
    files::FindData copy;
    if (files::GetFileInfo(record.pcPath, &copy) != ERROR_SUCCESS) continue;
    if ((copy.attributes & (files::FILE_ATTRIBUTE_DIRECTORY | files::FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    if (!IsDamaged(record, copy)) continue;
    if (helpers.DeleteFile(LocationPc, record.pcPath) != 0) {
      TraceEvent(kTraceStep, kTraceRepair, record.pcPath.c_str(),
                 u"left: its bytes are not those its record tells, and it cannot be deleted");
      continue;
    }
    repair.DropRecord(record.pcPath, u"dropped with its copy, whose bytes were not those fetched");
    ++removed;
    const std::u16string handsetPath = repair.HandsetPathOf(record.pcPath);
    if (handsetPath.empty() || isFetched(handsetPath)) continue;
    FileEntry entry;
    entry.path = handsetPath;
    entry.refusedByScan = true;  // the scan's facts of the file are not at hand for a retry
    entry.problemKind = kProblemTransfer;
    entry.problemCode = ERROR_FILE_CORRUPT;
    entry.problemPath = handsetPath;
    state.CopyList.push_back(std::move(entry));
  }
  group.Commit();
  return removed;
}

}  // namespace dab::engine
