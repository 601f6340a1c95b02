#include "tools/copy_check.h"

#include "catalogue/copy_checksum.h"

namespace dab::tools {

namespace {
constexpr LONG kUnknownChecksum = -1;  // what a record made without the copy's bytes holds
}  // namespace

bool IsFolderRecord(const catalogue::CatalogueRecord& record) { return record.fileType == kOpenFolderType; }

namespace {

// True when the path, or a folder on its way below `dataPath`, is a symbolic link.
bool PassesThroughLink(std::u16string_view dataPath, std::u16string_view pcPath) {
  // The data path itself is not tested, only what lies below it. For C:\data and
  // C:\data\Backup\a.txt the prefixes tried are C:\data\Backup and then the whole path.
  for (std::size_t at = dataPath.size() + 1; at <= pcPath.size(); ++at) {
    at = pcPath.find(u'\\', at);
    if (at == std::u16string_view::npos) at = pcPath.size();
    if (files::IsSymbolicLink(pcPath.substr(0, at))) return true;
  }
  return false;
}

}  // namespace

CopyOnDisk LookAtCopy(std::u16string_view dataPath, std::u16string_view pcPath) {
  CopyOnDisk copy;
  // Links are looked for first, so that the file information is never taken through one.
  if (PassesThroughLink(dataPath, pcPath)) {
    copy.kind = CopyOnDisk::Kind::kLink;
    return copy;
  }
  const DWORD status = files::GetFileInfo(pcPath, &copy.info);
  // A missing copy is a result and not an error: kind still has its default, kMissing.
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return copy;
  if (status != ERROR_SUCCESS) {
    copy.kind = CopyOnDisk::Kind::kUnreadable;
    copy.error = status;
  } else {
    copy.kind = (copy.info.attributes & files::FILE_ATTRIBUTE_DIRECTORY) ? CopyOnDisk::Kind::kFolder
                                                                         : CopyOnDisk::Kind::kFile;
  }
  return copy;
}

CopyCheck CheckCopy(std::u16string_view pcPath, const CopyOnDisk& copy, const catalogue::CatalogueRecord& record) {
  CopyCheck check;
  switch (copy.kind) {
    case CopyOnDisk::Kind::kMissing:
      check.problem = "the copy is missing";
      return check;
    case CopyOnDisk::Kind::kUnreadable:
      check.problem = "the copy cannot be looked at (error " + std::to_string(copy.error) + ")";
      return check;
    case CopyOnDisk::Kind::kLink:
      check.problem = "a symbolic link stands where the copy was recorded";
      return check;
    case CopyOnDisk::Kind::kFolder:
      check.intact = IsFolderRecord(record);
      if (!check.intact) check.problem = "a folder stands where a file was recorded";
      return check;
    case CopyOnDisk::Kind::kFile:
      break;
  }
  if (IsFolderRecord(record)) {
    check.problem = "a file stands where a folder was recorded";
    return check;
  }
  const auto recordedSize = static_cast<DWORD>(record.fileSize);
  const auto foundSize = static_cast<DWORD>(copy.info.size);
  catalogue::RecordChecksum sum;
  if (DWORD rc = catalogue::SumCopy(pcPath, &sum, &check.bytesRead); rc != ERROR_SUCCESS) {
    check.problem = "the copy cannot be read (error " + std::to_string(rc) + ")";
    return check;
  }
  if (recordedSize != foundSize) {
    check.problem = "size " + std::to_string(recordedSize) + " recorded, " + std::to_string(copy.info.size) + " found";
  } else if (record.checkSum != kUnknownChecksum && record.checkSum != sum.RecordValue()) {
    // (A record the recovery journal replayed keeps the checksum unknown, -1: its size is all
    // there is to compare.)
    check.problem = "checksum " + std::to_string(static_cast<DWORD>(record.checkSum)) + " recorded, " +
                    std::to_string(sum.Value()) + " found";
  } else {
    check.intact = true;
  }
  return check;
}

}  // namespace dab::tools
