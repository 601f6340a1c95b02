#include "engine/archive/archive_levels.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/located_path.h"
#include "engine/journal/pc_helpers.h"
#include "engine/core/pc_paths.h"
#include "platform/files/pc_files.h"
#include "engine/journal/recovery_journal.h"
#include "engine/archive/same_file.h"
#include "engine/core/trace_events.h"
#include "platform/base/text.h"
#include "platform/base/ui_hooks.h"

namespace dab::engine {
namespace {

// The entries of a PC folder by their exact names; nothing when it cannot be enumerated.
std::optional<std::map<std::u16string, DWORD>> ListFolder(std::u16string_view folder) {
  std::vector<files::FindData> found;
  DWORD rc = files::FindFiles(JoinPath(folder, u"*.*"), &found);
  if (rc == ERROR_FILE_NOT_FOUND) return std::map<std::u16string, DWORD>{};
  if (rc != 0) return std::nullopt;
  std::map<std::u16string, DWORD> names;
  for (files::FindData& item : found)
    if (files::NamesOneEntry(item.name)) names.emplace(std::move(item.name), item.attributes);
  return names;
}

void ReportNotArchived(std::u16string_view path) {
  std::u16string text = u"The file (";
  text += path;
  text += u") could not be archived";
  ui::MessageBox(text, u"Attention", ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

class Archiver {
 public:
  Archiver(EngineState& state, CatalogueRecords& catalogue, std::size_t index)
      : state_(state),
        catalogue_(catalogue),
        journal_(state.DeviceName),
        helpers_(state.DeviceLink.Get(), &catalogue, state.DeviceName),
        index_(index) {}

  LONG Run(WORD lowest, bool tail) {
    const WORD top = state_.NumArchiveLevels;
    LONG c = 0;
    for (unsigned level = top; level > lowest && c == 0; --level) c = Pass(level, top, lowest, tail);
    return c;
  }

 private:
  FileEntry& Entry() { return state_.ArchiveList[index_]; }

  PcPath LevelPath(unsigned level) {
    const char16_t* handsetPath = Entry().path.c_str();
    return level == 0 ? MakeBackupPath(state_, handsetPath) : MakeArchivePath(state_, handsetPath, level);
  }

  void SetProblem(WORD kind, LONG code, std::u16string_view path) {
    FileEntry& entry = Entry();
    entry.problemKind = kind;
    entry.problemCode = static_cast<DWORD>(code);
    entry.problemPath = path;
  }

  void RemoveRecordOrJournal(const std::u16string& path) {
    if (catalogue_.RemoveFileRecord(state_.DeviceName, path)) return;
    journal_.AppendRecoveryEntry({kRecoveryRemoveRecord, path, {}, {}, {}});
    ReportNotArchived(path);
  }

  // One level: the copy at level - 1 goes to `level`.
  LONG Pass(unsigned level, unsigned top, WORD lowest, bool tail) {
    PcPath srcPath = LevelPath(level - 1);
    PcPath dstPath = LevelPath(level);
    if (!srcPath || !dstPath) {
      // An archive path can be longer than its Backup path: such a copy cannot be made.
      const LONG error = static_cast<LONG>(srcPath ? dstPath.error : srcPath.error);
      SetProblem(Entry().IsFolder() ? kProblemArchiveFolder : kProblemArchiveFile, error, srcPath.path);
      return error;
    }
    const std::u16string& src = srcPath.path;
    const std::u16string& dst = dstPath.path;
    if (src.starts_with(u"\\\\")) return 0;  // nothing is archived on a network path

    TraceEvent(kTraceDetail, 6039, src);
    TraceEvent(kTraceDetail, 6039, dst);
    const std::optional<DWORD> srcAttributes = helpers_.Attributes(LocationPc, src);
    const std::optional<DWORD> dstAttributes = helpers_.Attributes(LocationPc, dst);
    // A symbolic link is never a copy: as a source it is not copied (nor followed), as a target
    // it goes as a link, to make room for the copy.
    if (!srcAttributes || (*srcAttributes & kAttributeLink)) return 0;
    const bool srcIsFolder = (*srcAttributes & kAttributeFolder) != 0;

    if (dstAttributes && (*dstAttributes & kAttributeLink)) {
      helpers_.DeleteFile(LocationPc, dst);
    } else if (dstAttributes) {
      ClearTarget(dst, (*dstAttributes & kAttributeFolder) != 0, level == top);
    }

    std::u16string blocking;
    LONG c = helpers_.EnsureFolders(LocationPc, dst, true, &blocking);
    if (c == static_cast<LONG>(ERROR_INVALID_NAME)) {
      if (blocking.empty()) return c;
      if (level == top) {
        // The file in the way is a copy of this level; it and its record go.
        helpers_.DeleteFile(LocationPc, blocking);
        catalogue_.RemoveFileRecord(state_.DeviceName, blocking);
      } else {
        Archiver(state_, catalogue_, index_).Run(static_cast<WORD>(level), true);
      }
      c = helpers_.EnsureFolders(LocationPc, dst, true, &blocking);
    }
    if (c != 0) return c;

    bool moved = false;
    if (srcIsFolder) {
      const std::u16string parent(ParentOf(dst));
      TraceEvent(kTraceDetail, 6042, src.c_str(), parent.c_str());
      auto from = MakeLocatedPath(LocationPc, src);
      auto into = MakeLocatedPath(LocationPc, parent);
      c = from && into ? helpers_.Link()->CopyDirectory(&*from, &*into, 1) : static_cast<LONG>(ERROR_FILENAME_EXCED_RANGE);
      if (c != 0) {
        SetProblem(kProblemArchiveFolder, c, src);
      } else {
        VerifyFolderCopy(state_, catalogue_, src, dst);
        moved = true;
      }
    } else {
      TraceEvent(kTraceDetail, 6043, src.c_str(), dst.c_str());
      auto from = MakeLocatedPath(LocationPc, src);
      auto to = MakeLocatedPath(LocationPc, dst);
      c = from && to ? helpers_.Link()->CopyFile(&*from, &*to, 1) : static_cast<LONG>(ERROR_FILENAME_EXCED_RANGE);
      if (c != 0) {
        SetProblem(kProblemArchiveFile, c, src);
      } else {
        moved = catalogue_.MoveFileRecord(state_.DeviceName, src, dst);
        if (!moved) {
          UndoCopy(dst);
          state_.CancelFlag = 1;
          c = static_cast<LONG>(ERROR_DATABASE_FAILURE);
        }
      }
    }

    if (c == 0 && moved && (level == 1 || (tail && level == lowest + 1u))) c = RemoveSource(src, dst, srcIsFolder);
    return c;
  }

  // The catalogue refused to move the record along with the copy. The copy goes again, which
  // leaves this level without a copy and the catalogue as it was, in step with the disk: the next
  // run, which shifts the levels again from the top, fills the gap. (A journalled move would
  // leave the source without its record once replayed, and every later shift of the file would
  // be refused in turn.) Only a copy that cannot be deleted is recorded, through the journal.
  void UndoCopy(const std::u16string& dst) {
    if (helpers_.DeleteFile(LocationPc, dst) == 0) return;
    const FileEntry& entry = Entry();
    journal_.AppendRecoveryEntry({kRecoveryAddRecord, dst, {}, entry.path, entry.fileType});
  }

  // The target of a pass is cleared away first: the top level's copy is discarded with its
  // record; a lower level's stale copy has already been copied (and its record moved) up.
  void ClearTarget(const std::u16string& dst, bool isFolder, bool atTop) {
    helpers_.ClearReadOnly(LocationPc, dst);
    if (isFolder) {
      // Whatever record is still there names a copy that is being deleted.
      helpers_.DeleteTree(LocationPc, dst, true);
      return;
    }
    helpers_.DeleteFile(LocationPc, dst);
    if (atTop) RemoveRecordOrJournal(dst);
  }

  LONG RemoveSource(const std::u16string& src, const std::u16string& dst, bool isFolder) {
    if (isFolder) {
      helpers_.ClearReadOnly(LocationPc, src);
      helpers_.DeleteTree(LocationPc, src, true);  // records not moved up name deleted files
      return 0;
    }
    // The Backup copy stays, recorded again, until the copy stage overwrites it or the removal
    // stage deletes it; when its record cannot be re-created it goes now.
    if (catalogue_.CopyFileRecord(state_.DeviceName, dst, src)) return 0;
    LONG c = helpers_.DeleteFile(LocationPc, src);
    std::erase_if(state_.RemovalList, [&](const FileEntry& removal) {
      PcPath backup = MakeBackupPath(state_, removal.path.c_str());
      return backup && text::NameIEquals(backup.path, src);
    });
    return c;
  }

  EngineState& state_;
  CatalogueRecords& catalogue_;
  RecoveryJournal journal_;
  PcHelpers helpers_;
  std::size_t index_;
};

}  // namespace

LONG ArchiveEntry(EngineState& state, CatalogueRecords& catalogue, std::size_t index, WORD lowest, bool tail) {
  if (index >= state.ArchiveList.size()) return 0;
  TraceEvent(kTraceDetail, 6038, state.ArchiveList[index].path);
  return Archiver(state, catalogue, index).Run(lowest, tail);
}

void VerifyFolderCopy(EngineState& state, CatalogueRecords& catalogue, std::u16string_view source,
                      std::u16string_view target) {
  auto sourceNames = ListFolder(source);
  auto targetNames = ListFolder(target);
  if (!sourceNames || !targetNames) return;
  // An empty folder may carry a record of its own.
  catalogue.MoveFileRecord(state.DeviceName, source, target);
  for (const auto& [name, attributes] : *sourceNames) {
    auto match = targetNames->find(name);
    if (match == targetNames->end()) continue;
    const std::u16string from = JoinPath(source, name);
    const std::u16string to = JoinPath(target, name);
    const bool isFolder = (attributes & kAttributeFolder) != 0;
    if (isFolder != ((match->second & kAttributeFolder) != 0)) continue;
    if (isFolder) {
      VerifyFolderCopy(state, catalogue, from, to);
    } else if (SameFile(from, to)) {
      catalogue.MoveFileRecord(state.DeviceName, from, to);
    }
  }
}

}  // namespace dab::engine
