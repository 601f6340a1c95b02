#include "engine/run/run_folders.h"

#include <unordered_set>

#include "engine/core/engine_state.h"
#include "engine/core/pc_paths.h"
#include "engine/copies/pc_helpers.h"
#include "engine/records/pending_changes.h"
#include "engine/records/recovery_journal.h"
#include "engine/run/transfer_common.h"
#include "platform/base/crash_point.h"
#include "platform/base/text.h"

namespace dab::engine {
namespace {

bool IsFile(std::u16string_view pcPath) {
  DWORD attributes = 0;
  return files::GetFileAttributes(pcPath, &attributes) == ERROR_SUCCESS &&
         (attributes & files::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A file where the folder or one of its parents goes is the old copy of a file the handset
// replaced by a folder: once archived it goes with its record. False when it stays.
bool GiveUpFileInTheWay(EngineState& state, const PcHelpers& helpers, const std::u16string& path) {
  return IsArchived(state, path) && helpers.DeleteCopy(path) == 0;
}

bool IsFolder(std::u16string_view pcPath) {
  DWORD attributes = 0;
  return files::GetFileAttributes(pcPath, &attributes) == ERROR_SUCCESS &&
         (attributes & files::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Handset paths keep the handset's TABs and PC paths hold spaces there: they are compared in
// the PC form.
std::unordered_set<std::u16string> PathsOf(const FileList& list) {
  std::unordered_set<std::u16string> paths;
  for (const FileEntry& entry : list) paths.insert(NormalizedTabs(entry.path));
  return paths;
}

LONG NoteFolder(EngineState& state, CatalogueRecords& catalogue, const std::u16string& pcPath,
                const FileEntry& entry) {
  PendingChange change;
  change.action = kPendingRecord;
  change.pcPath = pcPath;
  change.handsetPath = entry.path;
  change.fileType = kOpenFolderType;
  change.versionText = state.HandsetVersion;
  return catalogue.NotePendingChange(change);
}

}  // namespace

void RemoveEmptyFolders(EngineState& state, CatalogueRecords& catalogue) {
  PcHelpers helpers(state.DeviceLink.Get(), &catalogue, state.DeviceName);
  for (const FileEntry& entry : state.FoldersToRemove) {
    std::u16string handsetPath = entry.path;
    do {
      PcPath pc = MakeBackupPath(state, handsetPath.c_str());
      if (!pc) break;
      // A folder that is gone takes its record along; one that stays keeps it. A record the
      // catalogue refuses to remove is journalled.
      if (helpers.RemoveFolderCopy(pc.path) != 0) break;
      handsetPath.resize(ParentOf(handsetPath).size());
    } while (handsetPath.size() > 2);
  }
}

void AddUnrecordedEmptyFolders(EngineState& state, CatalogueRecords& catalogue) {
  const std::unordered_set<std::u16string> emptyOnThePc = PathsOf(state.PcEmptyFolders);
  std::unordered_set<std::u16string> listed = PathsOf(state.FoldersToCreate);
  listed.merge(PathsOf(state.FoldersToRemove));
  for (const FileEntry& folder : state.HandsetEmptyFolders) {
    const std::u16string key = NormalizedTabs(folder.path);
    if (!emptyOnThePc.contains(key) || listed.contains(key)) continue;
    if (!state.ExclusionList.MayBackUp(folder.path.c_str(), folder.path)) continue;
    const PcPath pc = MakeBackupPath(state, folder.path.c_str());
    if (!pc || catalogue.FileRecordState(state.DeviceName, pc.path, nullptr) != RecordState::kNone) continue;
    FileEntry entry;
    entry.path = folder.path;
    state.FoldersToCreate.push_back(std::move(entry));
    listed.insert(key);
  }
}

FolderNotes NoteFoldersTheRunEmpties(EngineState& state, CatalogueRecords& catalogue) {
  FolderNotes notes;
  RecordGroup group(catalogue);
  for (const FileEntry& entry : state.FoldersToCreate) {
    const PcPath pc = MakeBackupPath(state, entry.path.c_str());
    if (!pc || !IsFolder(pc.path)) continue;  // a folder still to make is noted when it is made
    if (const LONG change = NoteFolder(state, catalogue, pc.path, entry); change != 0) {
      notes.emplace(text::FoldName(pc.path), change);
    }
  }
  // Notes that did not reach the catalogue are no notes: each folder is noted when it is made.
  if (!group.Commit()) notes.clear();
  return notes;
}

LONG CreateEmptyFolders(EngineState& state, CatalogueRecords& catalogue, const FolderNotes& notes) {
  PcHelpers helpers(state.DeviceLink.Get(), &catalogue, state.DeviceName);
  while (!state.FoldersToCreate.empty()) {
    const FileEntry& entry = state.FoldersToCreate.front();
    PcPath pc = MakeBackupPath(state, entry.path.c_str());
    const auto noted = pc ? notes.find(text::FoldName(pc.path)) : notes.end();
    const LONG notedAhead = noted != notes.end() ? noted->second : 0;
    LONG r = pc ? 0 : static_cast<LONG>(pc.error);
    std::u16string blocking;
    if (r == 0) r = helpers.EnsureFolders(LocationPc, pc.path, true, &blocking);
    if (r == static_cast<LONG>(ERROR_INVALID_NAME) && !blocking.empty() &&
        GiveUpFileInTheWay(state, helpers, blocking)) {
      r = helpers.EnsureFolders(LocationPc, pc.path, true, &blocking);
    }
    // The handset replaced a file by this empty folder: the file's copy gives way once archived.
    if (r == 0 && IsFile(pc.path) && !GiveUpFileInTheWay(state, helpers, pc.path)) r = ERROR_INVALID_NAME;
    if (r == 0) {
      const LONG change = notedAhead != 0 ? notedAhead : NoteFolder(state, catalogue, pc.path, entry);
      if (change == 0) {
        state.CancelFlag = 1;
        return static_cast<LONG>(ERROR_DATABASE_FAILURE);
      }
      files::CreateDirectory(pc.path);  // it may be there already
      crash::Point("folder.made");
      RecordGroup group(catalogue);
      bool recorded =
          catalogue.AddFileRecord(pc.path, entry.path, state.DeviceName, kOpenFolderType, 0, state.HandsetVersion);
      catalogue.ClearPendingChange(change);
      recorded = group.Commit() && recorded;
      if (!recorded) {
        RecoveryJournal(state.DeviceName)
            .AppendRecoveryEntry({kRecoveryAddRecord, pc.path, {}, entry.path, kOpenFolderType});
        state.CancelFlag = 1;
        return static_cast<LONG>(ERROR_DATABASE_FAILURE);
      }
    } else if (notedAhead != 0) {
      catalogue.ClearPendingChange(notedAhead);  // no folder is made here: nothing to finish
    }
    state.FoldersToCreate.pop_front();
  }
  return 0;
}

}  // namespace dab::engine
