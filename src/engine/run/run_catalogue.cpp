#include "engine/run/run_catalogue.h"

#include "catalogue/backup_catalogue.h"
#include "catalogue/table_defs.h"
#include "engine/core/engine_state.h"

namespace dab::engine {
namespace {

void DeleteCatalogue(catalogue::CBackupCatalogue* catalogue) { delete catalogue; }

catalogue::PendingChangeRow RowOf(const PendingChange& change) {
  catalogue::PendingChangeRow row;
  row.id = change.id;
  row.action = change.action;
  row.pcPath = change.pcPath;
  row.handsetPath = change.handsetPath;
  row.fileType = change.fileType;
  row.versionText = change.versionText;
  row.fileSize = change.fileSize;
  row.fileTime = change.fileTime;
  row.checksum = change.checksum;
  row.attributes = change.attributes;
  row.level = change.level;
  row.step = change.step;
  return row;
}

PendingChange ChangeOf(const catalogue::PendingChangeRow& row) {
  PendingChange change;
  change.id = row.id;
  change.action = row.action;
  change.pcPath = row.pcPath;
  change.handsetPath = row.handsetPath;
  change.fileType = row.fileType;
  change.versionText = row.versionText;
  change.fileSize = row.fileSize;
  change.fileTime = row.fileTime;
  change.checksum = row.checksum;
  change.attributes = static_cast<DWORD>(row.attributes);
  change.level = static_cast<LONG>(row.level);
  change.step = static_cast<LONG>(row.step);
  return change;
}

// A text the handset sent, cut to what its column keeps (never inside a surrogate pair): the
// catalogue refuses a longer one, and a refused record would stop every backup.
std::u16string_view CutTo(std::u16string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  std::size_t cut = size;
  if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
  return text.substr(0, cut);
}

}  // namespace

std::u16string CatalogueFolder(const EngineState& state) {
  std::u16string folder = state.DataPath;
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  folder += u"backup";
  return folder;
}

catalogue::CBackupCatalogue& NewCatalogue(EngineState& state) {
  state.Catalogue = CataloguePtr(new catalogue::CBackupCatalogue, &DeleteCatalogue);
  return *state.Catalogue;
}

catalogue::CBackupCatalogue& CurrentCatalogue(EngineState& state) {
  if (state.Catalogue) return *state.Catalogue;
  catalogue::CBackupCatalogue& catalogue = NewCatalogue(state);
  catalogue.OpenCatalogue(CatalogueFolder(state), state.DeviceName);
  return catalogue;
}

bool RunCatalogue::AddFileRecord(std::u16string_view pcPath, std::u16string_view handsetPath,
                                 std::u16string_view deviceName, std::u16string_view fileType, LONG checksum,
                                 std::u16string_view versionText) {
  return catalogue_.AddFileRecord(pcPath, handsetPath, deviceName, CutTo(fileType, catalogue::kLookupTextSize), checksum,
                                  CutTo(versionText, catalogue::kVersionTextSize));
}

bool RunCatalogue::AddFileRecordOfCopy(std::u16string_view pcPath, std::u16string_view handsetPath,
                                       std::u16string_view deviceName, std::u16string_view fileType, LONG checksum,
                                       std::u16string_view versionText, const CopyOnDisk& copy) {
  return catalogue_.AddFileRecord(pcPath, handsetPath, deviceName, CutTo(fileType, catalogue::kLookupTextSize), checksum,
                                  CutTo(versionText, catalogue::kVersionTextSize),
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
  using State = catalogue::CBackupCatalogue::RecordState;
  catalogue::CBackupCatalogue::RecordFacts found;
  const State state = catalogue_.FileRecordState(deviceName, pcPath, &found);
  if (facts != nullptr && (state == State::kMatchesCopy || state == State::kDiffersFromCopy)) {
    facts->handsetPath = found.handsetPath;
    facts->fileType = found.fileType;
    facts->versionText = found.versionText;
    facts->fileSize = found.fileSize;
    facts->checksum = found.checksum;
  }
  switch (state) {
    case State::kNone: return RecordState::kNone;
    case State::kMatchesCopy: return RecordState::kMatchesCopy;
    case State::kDiffersFromCopy: return RecordState::kDiffersFromCopy;
    case State::kRefused: break;
  }
  return RecordState::kRefused;
}

bool RunCatalogue::RecordsAtOrBelow(std::u16string_view deviceName, std::u16string_view pcPath,
                                    std::vector<std::u16string>* pcPaths) {
  return catalogue_.RecordsAtOrBelow(deviceName, pcPath, pcPaths);
}

bool RunCatalogue::RecordsOfLevel(std::u16string_view deviceName, std::int16_t level,
                                  std::vector<catalogue::LevelRecord>* records) {
  return catalogue_.RecordsOfLevel(deviceName, level, records);
}

LONG RunCatalogue::NotePendingChange(const PendingChange& change) { return catalogue_.NotePendingChange(RowOf(change)); }

bool RunCatalogue::SetPendingStep(LONG id, LONG step) { return catalogue_.SetPendingStep(id, step); }

bool RunCatalogue::ClearPendingChange(LONG id) { return catalogue_.ClearPendingChange(id); }

std::optional<std::vector<PendingChange>> RunCatalogue::PendingChanges() {
  auto rows = catalogue_.PendingChanges();
  if (!rows) return std::nullopt;
  std::vector<PendingChange> changes;
  changes.reserve(rows->size());
  for (const auto& row : *rows) changes.push_back(ChangeOf(row));
  return changes;
}

bool RunCatalogue::BeginGroup() { return catalogue_.BeginGroup(); }

bool RunCatalogue::CommitGroup() { return catalogue_.CommitGroup(); }

void RunCatalogue::AbandonGroup() { catalogue_.AbandonGroup(); }

}  // namespace dab::engine
