#pragma once
// CFileDetailsStoreDao: the store over TFileDetails, one row per copy of a handset file that the
// PC holds. A row refers to its five lookup rows by ID (FileDetailRefs) and keeps the copy's own
// facts. The store never touches the lookup tables.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalogue/backup_base_store.h"

namespace dab::catalogue {

// Positions of the five lookup texts, in the order every catalogue operation visits them.
enum LookupIndex : std::size_t {
  kFilenameIndex = 0,
  kBackupLocationIndex = 1,
  kDriveIdIndex = 2,
  kFilePathIndex = 3,
  kFileTypeIndex = 4,
};
inline constexpr std::size_t kLookupCount = 5;

// IDs of a row's lookup rows, by LookupIndex; 0 stands for no row.
using FileDetailRefs = std::array<LONG, kLookupCount>;

class CFileDetailsStoreDao : public CBackupBaseStoreDao {
 public:
  explicit CFileDetailsStoreDao(std::shared_ptr<CatalogueConnection> connection);

  // ID of the new row. Throws XFD_ADD, also when a value does not fit its column (a drive ID
  // above 32767, a version text longer than 32 characters). An empty version text is stored as
  // no value and reads back empty.
  LONG AddDetails(const FileDetailRefs& refs, std::int16_t archiveLevel, char16_t driveLetter, LONG fileSize,
                  double fileDate, LONG checksum, std::u16string_view versionText);
  // Writes the archive level always, and every other argument that is not 0 (0.0 for the date);
  // the checksum and the version text never change. Throws XFD_UPDATE for ID 0, for an ID that
  // no row has and for a database error.
  void UpdateDetails(LONG id, const FileDetailRefs& refs, std::int16_t archiveLevel, char16_t driveLetter,
                     LONG fileSize, double fileDate);
  // Fills the outputs from the row; leaves them as they were when no row has the ID (and then
  // answers false). Throws XFD_READ on a database error.
  bool GetDetails(LONG id, FileDetailRefs& refs, std::int16_t& archiveLevel, char16_t& driveLetter, LONG& fileSize,
                  double& fileDate, LONG& checksum, std::u16string& versionText);
  // Deletes the row; an ID that no row has is not an error. Throws XFD_DELETE.
  void DeleteDetails(LONG id);
  // ID of the first row with the key; 0 without a query when one of the three IDs is 0. Throws
  // XFD_FIND (with an empty message) when no row has the key.
  LONG FindDetails(LONG filenameId, LONG driveId, LONG filePathId, std::int16_t archiveLevel);
  // As FindDetails, but 0 when no row has the key.
  LONG FindDetailsIfAny(LONG filenameId, LONG driveId, LONG filePathId, std::int16_t archiveLevel);
};

}  // namespace dab::catalogue
