#pragma once
// CatalogueRecords: what the backup run asks of the catalogue, in terms of PC paths. The four
// record operations answer whether the catalogue took the update; a false answer after a
// completed file operation is what the recovery journal is for. The run reaches the engine's
// catalogue object through this interface, so the journal, the transfer and the archive levels
// can be exercised against a catalogue that refuses chosen updates.
//
// A copy has at most one record per level: AddFileRecord (and so CopyFileRecord) replaces a
// record the copy already has, MoveFileRecord replaces the one the copy has at the new level.
//
// Besides the records, the catalogue keeps the changes of copies on disk that are under way
// (pending changes, pending_changes.h) and groups record operations so that they are kept
// together or not at all.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/level_record.h"
#include "catalogue/pending_change.h"
#include "catalogue/record_facts.h"
#include "platform/base/win_types.h"
#include "platform/time/filetime.h"

namespace dab::engine {

// The file type under which an empty handset folder is recorded; every other record carries the
// type the handset reported for the file.
inline constexpr char16_t kOpenFolderType[] = u"EPOC32.OpenFolder";

// The record of a PC path, compared with the copy there, and what it holds: the catalogue's own
// types.
using catalogue::RecordState;
using catalogue::RecordFacts;

// A change of a copy on disk that is under way: noted before its file operation, cleared with
// the record operations that complete it. What the fields mean depends on the action
// (pending_changes.h). The catalogue keeps it as it is.
using catalogue::PendingChange;

// A copy as the file system describes it, read from the file that was just written: what
// AddFileRecord would read from the copy.
struct CopyOnDisk {
  std::uint64_t size = 0;
  FILETIME lastWrite{};
};

struct CatalogueRecords {
  virtual bool AddFileRecord(std::u16string_view pcPath, std::u16string_view handsetPath,
                             std::u16string_view deviceName, std::u16string_view fileType, LONG checksum,
                             std::u16string_view versionText) = 0;
  // The same record, made without opening the copy again.
  virtual bool AddFileRecordOfCopy(std::u16string_view pcPath, std::u16string_view handsetPath,
                                   std::u16string_view deviceName, std::u16string_view fileType, LONG checksum,
                                   std::u16string_view versionText, const CopyOnDisk& /*copy*/) {
    return AddFileRecord(pcPath, handsetPath, deviceName, fileType, checksum, versionText);
  }
  virtual bool CopyFileRecord(std::u16string_view deviceName, std::u16string_view pcPath,
                              std::u16string_view newPcPath) = 0;
  virtual bool MoveFileRecord(std::u16string_view deviceName, std::u16string_view pcPath,
                              std::u16string_view newPcPath) = 0;
  virtual bool RemoveFileRecord(std::u16string_view deviceName, std::u16string_view pcPath) = 0;

  // The record of `pcPath`; `facts` (may be null) are filled when there is one.
  virtual RecordState FileRecordState(std::u16string_view deviceName, std::u16string_view pcPath,
                                      RecordFacts* facts) = 0;
  // The same against a copy whose size and last-write time the caller has just read.
  virtual RecordState FileRecordStateOfCopy(std::u16string_view deviceName, std::u16string_view pcPath,
                                            const CopyOnDisk& /*copy*/) {
    return FileRecordState(deviceName, pcPath, nullptr);
  }
  // The PC paths of the records of `pcPath` and of everything below it. False when refused.
  virtual bool RecordsAtOrBelow(std::u16string_view deviceName, std::u16string_view pcPath,
                                std::vector<std::u16string>* pcPaths) = 0;

  // Every record at `level` (catalogue::LevelRecord: its PC path, type, size and date). False
  // when refused, and from a catalogue that cannot list a level.
  virtual bool RecordsOfLevel(std::u16string_view /*deviceName*/, std::int16_t /*level*/,
                              std::vector<catalogue::LevelRecord>* /*records*/) {
    return false;
  }
  // The same, one record at a time, none of them kept (a level may hold a million).
  virtual bool VisitRecordsOfLevel(std::u16string_view deviceName, std::int16_t level,
                                   const std::function<void(catalogue::LevelRecord&&)>& visit) {
    std::vector<catalogue::LevelRecord> records;
    if (!RecordsOfLevel(deviceName, level, &records)) return false;
    for (catalogue::LevelRecord& record : records) visit(std::move(record));
    return true;
  }

  // The new change's ID, 0 when the catalogue refused to note it.
  virtual LONG NotePendingChange(const PendingChange& change) = 0;
  virtual bool SetPendingStep(LONG id, LONG step) = 0;
  virtual bool ClearPendingChange(LONG id) = 0;
  // In the order they were noted; nothing when refused.
  virtual std::optional<std::vector<PendingChange>> PendingChanges() = 0;

  // Operations from BeginGroup to CommitGroup are kept together or not at all; groups nest.
  virtual bool BeginGroup() = 0;
  virtual bool CommitGroup() = 0;
  virtual void AbandonGroup() = 0;

 protected:
  ~CatalogueRecords() = default;
};

// A group of record operations, dropped unless committed.
class RecordGroup {
 public:
  explicit RecordGroup(CatalogueRecords& catalogue) : catalogue_(catalogue), open_(catalogue.BeginGroup()) {}
  RecordGroup(const RecordGroup&) = delete;
  RecordGroup& operator=(const RecordGroup&) = delete;
  ~RecordGroup() {
    if (open_) catalogue_.AbandonGroup();
  }
  // True when every operation of the group was kept.
  bool Commit() {
    if (!open_) return false;
    open_ = false;
    return catalogue_.CommitGroup();
  }

 private:
  CatalogueRecords& catalogue_;
  bool open_;
};

}  // namespace dab::engine
