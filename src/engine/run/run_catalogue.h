#pragma once
// The catalogue as the run, the transfer and the archive levels speak to it.

#include <string>

#include "engine/records/catalogue_records.h"

namespace dab::catalogue {
class CBackupCatalogue;
}

namespace dab::engine {

struct EngineState;

// The catalogue folder: the data path, a backslash unless it ends in one, then "backup".
std::u16string CatalogueFolder(const EngineState& state);

// Replaces the engine's catalogue object with a new one (not yet opened).
catalogue::CBackupCatalogue& NewCatalogue(EngineState& state);
// The engine's catalogue; when there is none yet (a retry after a scan without a run), a new one
// opened on the catalogue folder.
catalogue::CBackupCatalogue& CurrentCatalogue(EngineState& state);

// Texts the handset sent (a file type, the version line) reach the catalogue cut to the size of
// their column.
class RunCatalogue final : public CatalogueRecords {
 public:
  explicit RunCatalogue(catalogue::CBackupCatalogue& catalogue) : catalogue_(catalogue) {}

  bool AddFileRecord(std::u16string_view pcPath, std::u16string_view handsetPath, std::u16string_view deviceName,
                     std::u16string_view fileType, LONG checksum, std::u16string_view versionText) override;
  bool AddFileRecordOfCopy(std::u16string_view pcPath, std::u16string_view handsetPath, std::u16string_view deviceName,
                           std::u16string_view fileType, LONG checksum, std::u16string_view versionText,
                           const CopyOnDisk& copy) override;
  bool CopyFileRecord(std::u16string_view deviceName, std::u16string_view pcPath,
                      std::u16string_view newPcPath) override;
  bool MoveFileRecord(std::u16string_view deviceName, std::u16string_view pcPath,
                      std::u16string_view newPcPath) override;
  bool RemoveFileRecord(std::u16string_view deviceName, std::u16string_view pcPath) override;

  RecordState FileRecordState(std::u16string_view deviceName, std::u16string_view pcPath, RecordFacts* facts) override;
  RecordState FileRecordStateOfCopy(std::u16string_view deviceName, std::u16string_view pcPath,
                                    const CopyOnDisk& copy) override;
  bool RecordsAtOrBelow(std::u16string_view deviceName, std::u16string_view pcPath,
                        std::vector<std::u16string>* pcPaths) override;
  bool RecordsOfLevel(std::u16string_view deviceName, std::int16_t level,
                      std::vector<catalogue::LevelRecord>* records) override;
  bool VisitRecordsOfLevel(std::u16string_view deviceName, std::int16_t level,
                           const std::function<void(catalogue::LevelRecord&&)>& visit) override;
  LONG NotePendingChange(const PendingChange& change) override;
  bool SetPendingStep(LONG id, LONG step) override;
  bool ClearPendingChange(LONG id) override;
  std::optional<std::vector<PendingChange>> PendingChanges() override;
  bool BeginGroup() override;
  bool CommitGroup() override;
  void AbandonGroup() override;

 private:
  catalogue::CBackupCatalogue& catalogue_;
};

}  // namespace dab::engine
