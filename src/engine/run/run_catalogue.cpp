/*
 * Owns the making of the engine's catalogue object and hands the run's record calls on to it.
 * EngineState holds the object; RunCatalogue keeps only a reference, so the object has to outlive
 * the adapter. Record, pending-change and group calls pass straight through with the catalogue's
 * own result. The two calls that add a record first fit the file type and version text to their
 * columns.
 */
#include "engine/run/run_catalogue.h"

#include "catalogue/backup_catalogue.h"
#include "catalogue/table_defs.h"
#include "engine/core/engine_state.h"
#include "engine/core/pc_paths.h"

namespace dab::engine {
namespace {

// The catalogue pointer carries this function as its deleter, so the delete is compiled here,
// where the class is fully defined.
void DeleteCatalogue(catalogue::CBackupCatalogue* catalogue) { delete catalogue; }

// A text the handset sent as its column keeps it: an unpaired surrogate made U+FFFD and the text
// cut to the column's size (never inside a surrogate pair). The catalogue refuses anything else,
// and a refused record would stop every backup.
std::u16string ColumnText(std::u16string_view text, std::size_t size) {
  // Repair comes before the cut: afterwards each high surrogate has its low half behind it, so
  // looking at the last kept unit is enough.
  std::u16string kept = SoundText(text);
  if (kept.size() <= size) return kept;
  std::size_t cut = size;
  // Sizes count UTF-16 units. With size 4, "abc" followed by a surrogate pair has 5 units; unit 3
  // is the high half, so the cut moves to 3 and "abc" is left. The test for 0 keeps the index from
  // running below the start.
  if (cut > 0 && kept[cut - 1] >= 0xD800 && kept[cut - 1] <= 0xDBFF) --cut;
  kept.resize(cut);
  return kept;
}

}  // namespace

std::u16string CatalogueFolder(const EngineState& state) {
  std::u16string folder = state.DataPath;
  // The empty test must come first, since back() on an empty string is undefined. "C:\Data" and
  // "C:\Data\" both give "C:\Data\backup".
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  folder += u"backup";
  return folder;
}

catalogue::CBackupCatalogue& NewCatalogue(EngineState& state) {
  // The assignment releases the former catalogue, so references taken from it earlier, including
  // one inside a RunCatalogue, must not be used afterwards.
  state.Catalogue = CataloguePtr(new catalogue::CBackupCatalogue, &DeleteCatalogue);
  return *state.Catalogue;
}

catalogue::CBackupCatalogue& CurrentCatalogue(EngineState& state) {
  // An existing object is returned as it stands: one fresh from NewCatalogue is not opened here,
  // so its maker has to open it.
  if (state.Catalogue) return *state.Catalogue;
  catalogue::CBackupCatalogue& catalogue = NewCatalogue(state);
  catalogue.OpenCatalogue(CatalogueFolder(state), state.DeviceName);
  return catalogue;
}

bool RunCatalogue::AddFileRecord(std::u16string_view pcPath, std::u16string_view handsetPath,
                                 std::u16string_view deviceName, std::u16string_view fileType, LONG checksum,
                                 std::u16string_view versionText) {
  return catalogue_.AddFileRecord(pcPath, handsetPath, deviceName, ColumnText(fileType, catalogue::kLookupTextSize), checksum,
                                  ColumnText(versionText, catalogue::kVersionTextSize));
}

bool RunCatalogue::AddFileRecordOfCopy(std::u16string_view pcPath, std::u16string_view handsetPath,
                                       std::u16string_view deviceName, std::u16string_view fileType, LONG checksum,
                                       std::u16string_view versionText, const CopyOnDisk& copy) {
  // The size and last-write time the caller already holds travel along, repacked in the
  // catalogue's own type, which also selects the overload.
  return catalogue_.AddFileRecord(pcPath, handsetPath, deviceName, ColumnText(fileType, catalogue::kLookupTextSize), checksum,
                                  ColumnText(versionText, catalogue::kVersionTextSize),
                                  catalogue::CBackupCatalogue::CopyOnDisk{copy.size, copy.lastWrite});
}

bool RunCatalogue::CopyFileRecord(std::u16string_view deviceName, std::u16string_view pcPath,
                                  std::u16string_view newPcPath) {
  return catalogue_.CopyFileRecord(deviceName, pcPath, newPcPath);
}

bool RunCatalogue::MoveFileRecord(std::u16string_view deviceName, std::u16string_view pcPath,
                                  std::u16string_view newPcPath) {
  return catalogue_.MoveFileRecord(deviceName, pcPath, newPcPath);
}

bool RunCatalogue::RemoveFileRecord(std::u16string_view deviceName, std::u16string_view pcPath) {
  return catalogue_.RemoveFileRecord(deviceName, pcPath);
}

RecordState RunCatalogue::FileRecordState(std::u16string_view deviceName, std::u16string_view pcPath,
                                          RecordFacts* facts) {
  return catalogue_.FileRecordState(deviceName, pcPath, facts);
}

RecordState RunCatalogue::FileRecordStateOfCopy(std::u16string_view deviceName, std::u16string_view pcPath,
                                                const CopyOnDisk& copy) {
  return catalogue_.FileRecordState(deviceName, pcPath, catalogue::CBackupCatalogue::CopyOnDisk{copy.size, copy.lastWrite});
}

bool RunCatalogue::RecordsAtOrBelow(std::u16string_view deviceName, std::u16string_view pcPath,
                                    std::vector<std::u16string>* pcPaths) {
  return catalogue_.RecordsAtOrBelow(deviceName, pcPath, pcPaths);
}

bool RunCatalogue::RecordsOfLevel(std::u16string_view deviceName, std::int16_t level,
                                  std::vector<catalogue::LevelRecord>* records) {
  return catalogue_.RecordsOfLevel(deviceName, level, records);
}

bool RunCatalogue::VisitRecordsOfLevel(std::u16string_view deviceName, std::int16_t level,
                                       const std::function<void(catalogue::LevelRecord&&)>& visit) {
  return catalogue_.VisitRecordsOfLevel(deviceName, level, visit);
}

// The returned id is what SetPendingStep and ClearPendingChange take; the folder code treats 0 as
// a note that was not made.
LONG RunCatalogue::NotePendingChange(const PendingChange& change) { return catalogue_.NotePendingChange(change); }

bool RunCatalogue::SetPendingStep(LONG id, LONG step) { return catalogue_.SetPendingStep(id, step); }

bool RunCatalogue::ClearPendingChange(LONG id) { return catalogue_.ClearPendingChange(id); }

// No value and an empty list are different answers, so test the optional before reading the list.
std::optional<std::vector<PendingChange>> RunCatalogue::PendingChanges() { return catalogue_.PendingChanges(); }

bool RunCatalogue::BeginGroup() { return catalogue_.BeginGroup(); }

// Success of a call inside a group is not yet final: CreateEmptyFolders counts a folder as
// recorded only when its group's commit succeeds too.
bool RunCatalogue::CommitGroup() { return catalogue_.CommitGroup(); }

void RunCatalogue::AbandonGroup() { catalogue_.AbandonGroup(); }

}  // namespace dab::engine
