/*
 * Builds the paths of a backup set from dataPath and deviceName, and recognises the catalogue
 * folder's files by their endings. The run log goes into the backup folder, level folders directly
 * under dataPath.
 */
#include "tools/backup_set.h"

#include "catalogue/backup_catalogue_dao.h"
#include "catalogue/pc_path_split.h"
#include "platform/base/text.h"

namespace dab::tools {
namespace {

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  // A folder that already ends in a backslash, such as a drive root, gets no second one.
  if (path.empty() || path.back() != u'\\') path += u'\\';
  return path + std::u16string(name);
}

bool EndsWithIgnoringCase(std::u16string_view text, std::u16string_view end) {
  // The strict comparison keeps substr's start in range and rejects a name that is nothing but the
  // ending.
  return text.size() > end.size() && text::NameIEquals(text.substr(text.size() - end.size()), end);
}

}  // namespace

std::u16string BackupSet::CatalogueFolder() const { return Join(dataPath, u"backup"); }

std::u16string BackupSet::CatalogueFile() const { return catalogue::CatalogueFilePath(CatalogueFolder(), deviceName); }

std::u16string BackupSet::LevelFolder(std::int16_t level) const {
  return Join(dataPath, catalogue::LevelFolderName(level));
}

std::u16string BackupSet::RunLogFile() const { return Join(CatalogueFolder(), deviceName + u".log"); }

bool BackupSet::IsCatalogueFolderFile(std::u16string_view name) {
  // A name ending in .mdb-wal does not end in .mdb, so each companion file needs its own entry.
  for (std::u16string_view end : {u".mdb", u".mdb-wal", u".mdb-shm", u".mdb-journal", u".log", u".log.new"})
    if (EndsWithIgnoringCase(name, end)) return true;
  return false;
}

}  // namespace dab::tools
