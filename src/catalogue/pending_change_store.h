#pragma once
// CPendingChangeStoreDao: the store over TPendingChange, the changes of copies on disk that are
// under way. The engine notes a change here before its file operation and clears it in the same
// transaction as the record operations that complete it, so a change that an interrupted process
// left half done is still here for the next run to finish.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/backup_base_store.h"

namespace dab::catalogue {

struct PendingChangeRow {
  LONG id = 0;
  LONG action = 0;
  std::u16string pcPath;
  std::u16string handsetPath;
  std::u16string fileType;
  std::u16string versionText;
  std::int64_t fileSize = -1;  // -1: not known
  std::int64_t fileTime = 0;   // FILETIME ticks; 0: not known
  std::int64_t checksum = -1;  // -1: not known (a checksum is 32 bits, unsigned)
  std::int64_t attributes = 0;
  std::int64_t level = 0;
  std::int64_t step = 0;
};

class CPendingChangeStoreDao : public CBackupBaseStoreDao {
 public:
  explicit CPendingChangeStoreDao(std::shared_ptr<CatalogueConnection> connection);

  // ID of the new row (its `id` is not read). Throws XFD_ADD.
  LONG AddChange(const PendingChangeRow& row);
  // Throws XFD_UPDATE, also for an ID that no row has.
  void SetStep(LONG id, std::int64_t step);
  // An ID that no row has is not an error. Throws XFD_DELETE.
  void DeleteChange(LONG id);
  // Every row in ID order. Throws XFD_READ.
  std::vector<PendingChangeRow> Changes();
};

}  // namespace dab::catalogue
