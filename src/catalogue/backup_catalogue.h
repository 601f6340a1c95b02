#pragma once
// CBackupCatalogue: the engine's handle on the catalogue of the connected handset, in terms of PC
// paths. A copy of a handset file lies at
//   <DataPath>\Backup\<drive folder>\<folder path>\<file name>     (level 0), or
//   <DataPath>\Archive<n>\<drive folder>\<folder path>\<file name> (archive level n),
// and its record keeps the file name, the DataPath (backup location), the drive folder, the
// folder path, the file type, the level, the handset drive letter, the copy's size and date, a
// checksum and a version text.
//
// Open it once with OpenCatalogue; then every operation answers true when the catalogue took the
// update and false when it did not (the catalogue is not open, no record matches, the database
// refused). No exception leaves it, and a refused update changes nothing. The catalogue stays
// open until the object is destroyed. One caller at a time.
//
// A copy has at most one record per level: recording it again replaces its record, and a record
// moved to a level replaces the one the copy had there. Changes of copies under way are noted as
// pending changes; operations between BeginGroup and CommitGroup are kept or lost together.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/level_record.h"
#include "catalogue/record_facts.h"
#include "catalogue/pc_path_split.h"
#include "catalogue/pending_change_store.h"
#include "platform/base/win_types.h"
#include "platform/time/filetime.h"

namespace dab::sqlite {
class Error;
}  // namespace dab::sqlite

namespace dab::catalogue {

class CBackupCatalogueDao;
class XFileDetailsE;

class CBackupCatalogue {
 public:
  CBackupCatalogue();
  CBackupCatalogue(const CBackupCatalogue&) = delete;
  CBackupCatalogue& operator=(const CBackupCatalogue&) = delete;
  virtual ~CBackupCatalogue();

  // Makes the folder (its last component only) hidden, then opens the catalogue file
  // <folder>\<name>.mdb, creating it when there is none. A file that exists but is not a sound
  // catalogue is left in place and the catalogue stays closed. A catalogue written on Windows
  // (a Jet database) is migrated first, the Jet file kept beside it as <name>.jet.mdb.
  // True when open; true at once when already open.
  // An older catalogue is brought up to date on the way (MendSchema of the database object).
  bool OpenCatalogue(std::u16string_view folder, std::u16string_view name);
  bool IsOpen() const { return m_bOpen; }
  // Whether OpenCatalogue made the catalogue, or found one of an earlier version (or one imported
  // from Windows) and brought it up to date: its records were never checked against the data
  // folder by this version.
  bool NewToThisVersion() const { return newToThisVersion_; }
  // Records that OpenCatalogue removed because another record had their key (of the records of
  // one copy, the one that tells the copy on disk stays: its size, date and checksum).
  LONG RemovedDuplicates() const { return removedDuplicates_; }

  // Records the copy at `pcPath` of the handset file `handsetPath`, with the copy's size and
  // last-write time (0 and 0.0 when it cannot be opened, as for a folder).
  bool AddFileRecord(std::u16string_view pcPath, std::u16string_view handsetPath, std::u16string_view deviceName,
                     std::u16string_view fileType, LONG checksum, std::u16string_view versionText);
  // The copy as the file system describes it: what AddFileRecord reads from the copy.
  struct CopyOnDisk {
    std::uint64_t size = 0;
    FILETIME lastWrite{};
  };
  // The same record for a copy whose size and last-write time the caller has just read from it
  // (from the open file it wrote, say): the copy is not opened again.
  bool AddFileRecord(std::u16string_view pcPath, std::u16string_view handsetPath, std::u16string_view deviceName,
                     std::u16string_view fileType, LONG checksum, std::u16string_view versionText,
                     const CopyOnDisk& copy);
  // Records the copy at `newPcPath` with the handset drive letter, file type, checksum and
  // version text of the record of `pcPath`, which stays as it is.
  bool CopyFileRecord(std::u16string_view deviceName, std::u16string_view pcPath, std::u16string_view newPcPath);
  // Moves the record of `pcPath` to the archive level of `newPcPath`; nothing else changes.
  bool MoveFileRecord(std::u16string_view deviceName, std::u16string_view pcPath, std::u16string_view newPcPath);
  // Removes the record of `pcPath`, releasing its texts.
  bool RemoveFileRecord(std::u16string_view deviceName, std::u16string_view pcPath);
  // Removes the records of these IDs (an ID no record has is passed over) in one transaction:
  // all of them, or none when one is refused.
  bool RemoveFileRecordsById(std::span<const LONG> ids);

  // The record of `pcPath` and whether it tells the copy there as AddFileRecord would record it
  // now (the same size and date).
  using RecordState = catalogue::RecordState;
  using RecordFacts = catalogue::RecordFacts;
  RecordState FileRecordState(std::u16string_view deviceName, std::u16string_view pcPath, RecordFacts* facts);
  // The same against a copy whose size and last-write time the caller has read already.
  RecordState FileRecordState(std::u16string_view deviceName, std::u16string_view pcPath, const CopyOnDisk& copy);
  // The PC paths (below the current DataPath) of the records of `pcPath` and of everything
  // below it at its level and drive folder. False when the catalogue refused.
  bool RecordsAtOrBelow(std::u16string_view deviceName, std::u16string_view pcPath, std::vector<std::u16string>* pcPaths);

  // Every record at `level`, with its PC path below the current DataPath. False when refused.
  bool RecordsOfLevel(std::u16string_view deviceName, std::int16_t level, std::vector<LevelRecord>* records);
  // The same, one record at a time, none of them kept.
  bool VisitRecordsOfLevel(std::u16string_view deviceName, std::int16_t level,
                           const std::function<void(LevelRecord&&)>& visit);

  // Pending changes: the ID of the new one (0 when refused), its step, its removal, all of them
  // in the order they were noted (nothing when refused).
  LONG NotePendingChange(const PendingChange& change);
  bool SetPendingStep(LONG id, std::int64_t step);
  bool ClearPendingChange(LONG id);
  std::optional<std::vector<PendingChange>> PendingChanges();

  // Every operation from BeginGroup to CommitGroup is kept together or not at all: a process
  // that dies before CommitGroup leaves none of them. A refused operation inside a group
  // changes nothing and the others stay. AbandonGroup (or the object's end) drops the group.
  // Groups nest: an inner group is kept or dropped on its own, and kept for good only with the
  // outermost one.
  bool BeginGroup();
  bool CommitGroup();
  void AbandonGroup();

  // Checkpoints the log into the file (every commit outlives a power cut already: each is
  // flushed to the log), so that the next open has no log to replay. False when refused.
  bool MakeDurable();

  // What made the last operation answer false, for people ("" after a success).
  const std::string& LastFailure() const { return lastFailure_; }
  // The last operation answered false because the disk holding the catalogue is full.
  bool LastFailureWasDiskFull() const { return lastFailureDiskFull_; }
  // The catalogue file (empty before OpenCatalogue).
  std::u16string CatalogueFile() const;

 private:
  RecordState RecordStateOf(std::u16string_view deviceName, std::u16string_view pcPath, RecordFacts* facts);
  struct FileRecord;
  bool GetFileRecord(LONG id, FileRecord& record);
  bool AddRecord(std::u16string_view pcPath, std::u16string_view handsetPath, std::u16string_view deviceName,
                 std::u16string_view fileType, LONG checksum, std::u16string_view versionText, LONG size,
                 double date);
  // The device's DataPath, kept within one transaction (DataPathCache).
  const std::u16string& DataPath(std::u16string_view deviceName);
  bool Fail(std::string why);
  bool Fail(const XFileDetailsE& failure, std::string why);
  bool Fail(const sqlite::Error& error, std::string why);

  bool m_bOpen = false;
  std::unique_ptr<CBackupCatalogueDao> m_pDatabase;
  // Every record operation splits its paths below the device's DataPath; it is read again only
  // when the registry has changed.
  DataPathCache dataPaths_;
  std::string lastFailure_;
  bool lastFailureDiskFull_ = false;
  LONG removedDuplicates_ = 0;
  bool newToThisVersion_ = false;
  struct Group;
  std::vector<std::unique_ptr<Group>> groups_;  // the innermost last
};

}  // namespace dab::catalogue
