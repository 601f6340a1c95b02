/*
 * Reads a device's DataPath from the registry, splits a PC copy path below it into its parts and
 * joins such parts again. The split begins just past the DataPath and walks from backslash to
 * backslash. DataPathCache spares the registry read while its change marks show nothing new.
 */
#include "catalogue/pc_path_split.h"

#include <array>
#include <cstring>

#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace dab::catalogue {
namespace {

constexpr std::u16string_view kDevicesKey = u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\";
constexpr DWORD kDataPathBytes = 520;  // a 260-character buffer
constexpr std::u16string_view kBackupFolder = u"Backup";
constexpr std::size_t kArchivePrefixLength = 7;  // "Archive"

// The text from `start` up to the next backslash (or the end).
std::u16string_view PartAt(std::u16string_view path, std::size_t start) {
  // SplitPcPathBelow steps one past each part, so `start` can lie beyond a short path, where
  // substr would throw.
  if (start >= path.size()) return {};
  const std::size_t end = path.find(u'\\', start);
  return path.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
}

// Archive12 gives 12; a name of seven characters or fewer other than Backup passes an empty text
// to the parser.
std::int16_t LevelOf(std::u16string_view levelFolder) {
  if (levelFolder == kBackupFolder) return 0;
  const auto number = levelFolder.size() > kArchivePrefixLength ? levelFolder.substr(kArchivePrefixLength)
                                                                  : std::u16string_view();
  return static_cast<std::int16_t>(text::ParseLeadingDecimal(number));
}

}  // namespace

std::u16string ReadDataPath(std::u16string_view deviceName) {
  reg::UniqueKey key;
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, std::u16string(kDevicesKey) + std::u16string(deviceName), key.Put()) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::array<BYTE, kDataPathBytes> data{};
  DWORD type = 0;
  DWORD length = kDataPathBytes;
  if (reg::RegQueryValueEx(key.Get(), u"DataPath", &type, data.data(), &length) != ERROR_SUCCESS ||
      type != reg::REG_SZ || length == 0 || length >= kDataPathBytes || length % 2 != 0) {
    return {};
  }
  std::u16string path(length / 2, u'\0');
  std::memcpy(path.data(), data.data(), length);
  path.resize(text::BoundedLength(path.c_str(), path.size()));  // the text ends at its NUL
  if (!path.empty() && path.back() == u'\\') path.pop_back();
  return path;
}

std::u16string LevelFolderName(std::int16_t archiveLevel) {
  if (archiveLevel == 0) return std::u16string(kBackupFolder);
  return u"Archive" + text::FormatDecimal(archiveLevel);
}

std::u16string JoinPcPath(std::u16string_view dataPath, std::int16_t archiveLevel, std::u16string_view driveId,
                          std::u16string_view folderPath, std::u16string_view fileName) {
  std::u16string path(dataPath);
  if (path.empty() || path.back() != u'\\') path += u'\\';
  path += LevelFolderName(archiveLevel);
  path += u'\\';
  path += driveId;
  // Without a folder path its backslash is left out too, or two would follow each other.
  if (!folderPath.empty()) {
    path += u'\\';
    path += folderPath;
  }
  path += u'\\';
  path += fileName;
  return path;
}

const std::u16string& DataPathCache::Get(std::u16string_view deviceName, std::optional<std::uint64_t> transaction) {
  // The change count and the change mark are both taken before the value is read, so a write that
  // falls in between shows up as a change at the next call.
  const std::uint64_t localChanges = reg::LocalChangeCount();
  if (transaction && transaction == transaction_ && localChanges == localChanges_ && mark_ && deviceName == device_) {
    return dataPath_;
  }
  std::optional<reg::ChangeMark> now = reg::RegistryChangeMark();
  // Without a mark there is nothing to compare, so the value is read each time.
  if (!now || !mark_ || *now != *mark_ || deviceName != device_) {
    dataPath_ = ReadDataPath(deviceName);
    device_ = deviceName;
    mark_ = now;
  }
  transaction_ = transaction;
  localChanges_ = localChanges;
  return dataPath_;
}

PcPathParts SplitPcPath(std::u16string_view deviceName, std::u16string_view pcPath, std::u16string_view handsetPath) {
  return SplitPcPathBelow(ReadDataPath(deviceName), pcPath, handsetPath);
}

PcPathParts SplitPcPathBelow(std::u16string_view dataPath, std::u16string_view pcPath,
                             std::u16string_view handsetPath) {
  PcPathParts parts;
  parts.backupLocation = dataPath;

  // With C:\Data (7 characters) and C:\Data\Archive2\C\Docs\Old\a.txt, the level folder starts at
  // 8, the drive folder at 17 and the folder path at 19.
  std::size_t position = parts.backupLocation.size() + 1;
  const std::u16string_view levelFolder = PartAt(pcPath, position);
  parts.archiveLevel = LevelOf(levelFolder);
  position += levelFolder.size() + 1;
  const std::u16string_view driveFolder = PartAt(pcPath, position);
  parts.driveId = driveFolder;
  position += driveFolder.size() + 1;

  // Every further part followed by a backslash belongs to the folder path; the last part is the
  // file name.
  const std::size_t lastSeparator = pcPath.rfind(u'\\');
  // For C:\Data\Backup\C\a.txt the position is 17 and the last backslash 16, so there is no folder
  // path; the test also keeps the length from wrapping below zero.
  if (lastSeparator != std::u16string_view::npos && position <= lastSeparator) {
    parts.folderPath = pcPath.substr(position, lastSeparator - position);
  }
  parts.fileName = pcPath.substr(lastSeparator == std::u16string_view::npos ? 0 : lastSeparator + 1);
  if (!handsetPath.empty()) parts.driveLetter = handsetPath.front();
  return parts;
}

}  // namespace dab::catalogue
