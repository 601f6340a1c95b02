#pragma once
// CPendingChangeStoreDao: the store over TPendingChange, the changes of copies on disk that are
// under way. The engine notes a change here before its file operation and clears it in the same
// transaction as the record operations that complete it, so a change that an interrupted process
// left half done is still here for the next run to finish.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/pending_change.h"

#include "catalogue/backup_base_store.h"

namespace dab::catalogue {


class CPendingChangeStoreDao : public CBackupBaseStoreDao {
 public:
  explicit CPendingChangeStoreDao(std::shared_ptr<CatalogueConnection> connection);

  // ID of the new row (its `id` is not read). Throws XFD_ADD.
  LONG AddChange(const PendingChange& row);
  // Throws XFD_UPDATE, also for an ID that no row has.
  void SetStep(LONG id, std::int64_t step);
  // An ID that no row has is not an error. Throws XFD_DELETE.
  void DeleteChange(LONG id);
  // Every row in ID order. Throws XFD_READ.
  std::vector<PendingChange> Changes();
};

}  // namespace dab::catalogue
