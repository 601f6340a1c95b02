#include "engine/records/record_repair.h"


#include <algorithm>
#include <unordered_set>
#include <vector>

#include "catalogue/copy_checksum.h"
#include "engine/core/engine_state.h"
#include "engine/core/pc_paths.h"
#include "engine/core/trace_events.h"
#include "engine/records/recovery_journal.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/time/filetime.h"

namespace dab::engine {

struct RecordRepair::OnDisk {
  bool exists = false;
  bool isFolder = false;
  files::FindData info;

  static OnDisk At(std::u16string_view pcPath) {
    OnDisk disk;
    disk.exists = files::GetFileInfo(pcPath, &disk.info) == ERROR_SUCCESS;
    disk.isFolder = disk.exists && (disk.info.attributes & files::FILE_ATTRIBUTE_DIRECTORY) != 0;
    return disk;
  }
};

namespace {


// The copy on disk is the one the change was putting in place.
bool IsTheChangesCopy(const PendingChange& change, const files::FindData& info) {
  return change.fileTime != 0 && static_cast<std::int64_t>(time::ToTicks(info.lastWriteTime)) == change.fileTime &&
         (change.fileSize < 0 || static_cast<std::int64_t>(info.size) == change.fileSize);
}

bool IsFolderRecord(const RecordFacts& facts) { return facts.fileType == kOpenFolderType; }

std::u16string Folded(std::u16string_view path) { return text::FoldName(path); }

// Nothing in the folder but what no backup makes (temporaries, names no handset has).
bool HoldsNoCopy(std::u16string_view folder) {
  std::vector<files::FindData> found;
  if (files::FindFiles(JoinPath(folder, u"*.*"), &found) != ERROR_SUCCESS) return false;
  return std::none_of(found.begin(), found.end(), [](const files::FindData& item) {
    return files::NamesOneEntry(item.name) && IsUsableName(item.name);
  });
}

}  // namespace

std::uint32_t ChecksumOfFile(std::u16string_view pcPath) {
  catalogue::RecordChecksum sum;
  std::uint64_t bytes = 0;
  // What could be read is summed; a copy that cannot be read at all sums to 0.
  catalogue::SumCopy(pcPath, &sum, &bytes);
  return sum.Value();
}

RecordRepair::RecordRepair(const EngineState& state, CatalogueRecords& catalogue) : state_(state), catalogue_(catalogue) {}

bool RecordRepair::ReconcileTree(std::u16string_view pcPath, const PendingChange* change) {
  const OnDisk disk = OnDisk::At(pcPath);
  std::vector<std::u16string> recorded;
  if (!catalogue_.RecordsAtOrBelow(state_.DeviceName, pcPath, &recorded)) return false;
  bool kept = true;
  const std::u16string self = Folded(pcPath);
  std::unordered_set<std::u16string> below;
  for (const std::u16string& path : recorded) {
    if (Folded(path) == self) continue;
    // Below a file, or below nothing, nothing can be left; below a folder, what is gone goes.
    if (!disk.isFolder || !OnDisk::At(path).exists) {
      kept = DropRecord(path, u"dropped: nothing is there") && kept;
    }
  }
  kept = ReconcileEntry(pcPath, disk, change) && kept;
  if (disk.isFolder) kept = ReconcileFilesBelow(std::u16string(pcPath)) && kept;
  return kept;
}

bool RecordRepair::ReconcileFilesBelow(const std::u16string& folder) {
  std::vector<files::FindData> found;
  if (files::FindFiles(JoinPath(folder, u"*.*"), &found) != ERROR_SUCCESS) return true;  // nothing to look at
  bool kept = true;
  for (const files::FindData& item : found) {
    // Temporaries and names no handset can have are not copies.
    if (!files::NamesOneEntry(item.name) || !IsUsableName(item.name)) continue;
    const std::u16string path = JoinPath(folder, item.name);
    OnDisk disk;
    disk.exists = true;
    disk.isFolder = (item.attributes & files::FILE_ATTRIBUTE_DIRECTORY) != 0;
    disk.info = item;
    kept = ReconcileEntry(path, disk, nullptr) && kept;
    if (disk.isFolder) kept = ReconcileFilesBelow(path) && kept;
  }
  return kept;
}

bool RecordRepair::ReconcileEntry(std::u16string_view pcPath, const OnDisk& disk, const PendingChange* change) {
  RecordFacts facts;
  const RecordState state = catalogue_.FileRecordState(state_.DeviceName, pcPath, &facts);
  if (state == RecordState::kRefused) return false;
  const bool recorded = state != RecordState::kNone;
  if (!disk.exists) return !recorded || DropRecord(pcPath, u"dropped: nothing is there");
  if (disk.isFolder) {
    if (recorded && !IsFolderRecord(facts)) return DropRecord(pcPath, u"dropped: a folder is there");
    // An empty folder the change was making is recorded as such, once it is empty (a run may
    // note a folder before its stages empty it).
    if (!recorded && change != nullptr && change->fileType == kOpenFolderType && HoldsNoCopy(pcPath)) {
      return RecordCopy(pcPath, nullptr, change, u"recorded: the folder the run was making");
    }
    return true;
  }
  if (change != nullptr && IsTheChangesCopy(*change, disk.info)) {
    return RecordCopy(pcPath, recorded ? &facts : nullptr, change, u"recorded: the copy the run was putting in place");
  }
  if (state == RecordState::kMatchesCopy && !IsFolderRecord(facts)) return true;
  return RecordCopy(pcPath, recorded && !IsFolderRecord(facts) ? &facts : nullptr, nullptr,
                    recorded ? u"made anew from the copy" : u"recorded from the copy");
}

bool RecordRepair::RecordFromCopy(std::u16string_view pcPath) {
  RecordFacts facts;
  const RecordState state = catalogue_.FileRecordState(state_.DeviceName, pcPath, &facts);
  if (state == RecordState::kRefused) return false;
  const bool earlier = state != RecordState::kNone && !IsFolderRecord(facts);
  return RecordCopy(pcPath, earlier ? &facts : nullptr, nullptr,
                    state == RecordState::kNone ? u"recorded from the copy" : u"made anew from the copy");
}

bool RecordRepair::RecordEmptyFolder(std::u16string_view pcPath) {
  PendingChange folder;
  folder.fileType = kOpenFolderType;
  folder.versionText = kReplayedVersionText;
  return RecordCopy(pcPath, nullptr, &folder, u"recorded: an empty folder");
}

namespace {

std::u16string_view ParentOfPath(std::u16string_view path) {
  const std::size_t cut = path.rfind(u'\\');
  return cut == std::u16string_view::npos ? std::u16string_view{} : path.substr(0, cut);
}

}  // namespace

bool RecordRepair::RecordCopy(std::u16string_view pcPath, const RecordFacts* earlier, const PendingChange* change,
                              std::u16string_view what) {
  std::u16string handsetPath;
  std::u16string fileType;
  std::u16string version;
  LONG checksum = 0;
  bool checksumKnown = false;
  if (change != nullptr) {
    handsetPath = change->handsetPath;
    fileType = change->fileType;
    version = change->versionText;
    if (change->checksum >= 0) {
      checksum = static_cast<LONG>(static_cast<std::uint32_t>(change->checksum));
      checksumKnown = true;
    }
  } else if (earlier != nullptr) {
    handsetPath = earlier->handsetPath;
    fileType = earlier->fileType;
    version = earlier->versionText;
  }
  if (handsetPath.empty()) handsetPath = HandsetPathOf(pcPath);
  if (version.empty() && change == nullptr) version = kReplayedVersionText;
  if (fileType == kOpenFolderType) {
    checksumKnown = true;
    checksum = 0;
  }
  if (!checksumKnown) checksum = static_cast<LONG>(ChecksumOfFile(pcPath));
  // A record is made only of a copy on stable storage, and of its name in its folder: the copy
  // may have been left by a run that a kill stopped before it synced it.
  if (fileType != kOpenFolderType && files::FlushFile(pcPath) != ERROR_SUCCESS) return false;
  if (files::FlushFolder(ParentOfPath(pcPath)) != ERROR_SUCCESS) return false;
  const std::u16string path(pcPath);
  const std::u16string note(what);
  TraceEvent(kTraceStep, kTraceRepair, path.c_str(), note.c_str());
  ++repairs_;
  return catalogue_.AddFileRecord(pcPath, handsetPath, state_.DeviceName, fileType, checksum, version);
}

bool RecordRepair::ForgetEmptyFolderRecord(std::u16string_view folder) {
  // The folder and every folder above it, up to the data folder: a copy in a folder made inside
  // an empty one leaves that one no longer empty either. A folder looked at already this run had
  // the folders above it looked at then.
  std::u16string_view data = state_.DataPath;
  while (!data.empty() && data.back() == u'\\') data.remove_suffix(1);
  bool kept = true;
  for (std::u16string_view at = folder; at.size() > data.size() + 1; at = ParentOfPath(at)) {
    if (mutableState_ != nullptr && !mutableState_->FoldersHoldingCopies.emplace(at).second) break;
    RecordFacts facts;
    const RecordState state = catalogue_.FileRecordState(state_.DeviceName, at, &facts);
    if (state == RecordState::kRefused) {
      kept = false;
      continue;
    }
    if (state == RecordState::kNone || !IsFolderRecord(facts)) continue;
    kept = DropRecord(at, u"an empty folder's record dropped: the folder holds a copy now") && kept;
  }
  return kept;
}

bool RecordRepair::DropRecord(std::u16string_view pcPath, std::u16string_view what) {
  const std::u16string path(pcPath);
  const std::u16string note(what);
  TraceEvent(kTraceStep, kTraceRepair, path.c_str(), note.c_str());
  ++repairs_;
  if (catalogue_.RemoveFileRecord(state_.DeviceName, pcPath)) return true;
  // Gone already is as good as removed.
  return catalogue_.FileRecordState(state_.DeviceName, pcPath, nullptr) == RecordState::kNone;
}

// The handset path a copy stands for, as far as the PC path tells it: the drive folder's letter
// (from the session's drives; "Internal" is C), ":\" and the rest of the path.
std::u16string RecordRepair::HandsetPathOf(std::u16string_view pcPath) const {
  std::u16string data = state_.DataPath;
  if (!data.empty() && data.back() == u'\\') data.pop_back();
  if (pcPath.size() <= data.size() + 1 || !text::NameIEquals(pcPath.substr(0, data.size()), data)) return {};
  std::u16string_view rest = pcPath.substr(data.size() + 1);  // level folder onwards
  const std::size_t afterLevel = rest.find(u'\\');
  if (afterLevel == std::u16string_view::npos) return {};
  rest.remove_prefix(afterLevel + 1);
  const std::size_t afterDrive = rest.find(u'\\');
  const std::u16string_view drive = rest.substr(0, afterDrive);
  const std::u16string_view below = afterDrive == std::u16string_view::npos ? std::u16string_view{} : rest.substr(afterDrive + 1);
  char16_t letter = 0;
  for (std::size_t i = 0; i < state_.DriveNames.size() && i < state_.DriveLetters.size(); ++i) {
    if (text::NameIEquals(state_.DriveNames[i], drive) && !state_.DriveLetters[i].empty()) {
      letter = state_.DriveLetters[i].front();
      break;
    }
  }
  if (letter == 0 && text::NameIEquals(drive, u"Internal")) letter = u'C';
  if (letter == 0) return {};
  return std::u16string(1, letter) + u":\\" + std::u16string(below);
}

}  // namespace dab::engine
