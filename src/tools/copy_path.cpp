/*
 * Turns the names in a catalogue record into a path on this computer or on the handset. Both path
 * builders test each name they use before joining anything, and return nothing when one fails.
 */
#include "tools/copy_path.h"

#include <algorithm>

#include "catalogue/pc_path_split.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::tools {
namespace {

bool FolderPathIsUsable(std::u16string_view folderPath) {
  // An empty folder path is valid: the file lies in the root of its drive.
  if (folderPath.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = folderPath.find(u'\\', start);
    // Each piece between backslashes must pass by itself: Documents\..\a fails at its second
    // piece, and a doubled or trailing backslash fails as an empty name.
    if (!IsUsableName(folderPath.substr(start, end == std::u16string_view::npos ? end : end - start))) return false;
    if (end == std::u16string_view::npos) return true;
    start = end + 1;
  }
}

bool NamesAreUsable(const catalogue::CatalogueRecord& record) {
  return IsUsableName(record.driveId) && FolderPathIsUsable(record.filePath) && IsUsableName(record.filename);
}

}  // namespace

bool IsUsableName(std::u16string_view name) {
  return files::NamesOneEntry(name) && std::none_of(name.begin(), name.end(), [](char16_t c) {
           return c == u':' || c < 0x20 || (c >= 0x7F && c <= 0x9F);
         });
}

std::optional<char16_t> DriveLetterOf(const catalogue::CatalogueRecord& record) {
  const char16_t letter = text::AsciiUpper(record.driveLetter);
  if (letter < u'A' || letter > u'Z') return std::nullopt;
  return letter;
}

std::optional<std::u16string> CopyPathOf(const BackupSet& set, const catalogue::CatalogueRecord& record) {
  if (!NamesAreUsable(record) || record.archiveLevel < 0) return std::nullopt;
  return catalogue::JoinPcPath(set.dataPath, record.archiveLevel, record.driveId, record.filePath, record.filename);
}

std::optional<std::u16string> HandsetPathOf(const catalogue::CatalogueRecord& record) {
  // The handset path is built from the drive letter and not from driveId, so driveId is not tested
  // here.
  const auto letter = DriveLetterOf(record);
  if (!letter || !FolderPathIsUsable(record.filePath) || !IsUsableName(record.filename)) return std::nullopt;
  std::u16string path{*letter, u':', u'\\'};
  if (!record.filePath.empty()) path += record.filePath + u"\\";
  return path + record.filename;
}

}  // namespace dab::tools
