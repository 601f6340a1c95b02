/*
 * Creates, inspects and deletes files and folders, mostly through the device link, and keeps the
 * catalogue in step when copies on the PC go. Deleting a tree, a copy or a folder copy follows one
 * order: note a pending change, delete, then drop the records and clear the note inside one record
 * group. An interruption before the records are dropped therefore leaves the note, if it was
 * taken, standing. Without a catalogue these methods only delete. A record removal that the
 * catalogue refuses goes to the recovery journal.
 */
#include "engine/copies/pc_helpers.h"

#include <algorithm>
#include <vector>

#include "engine/core/located_path.h"
#include "engine/core/pc_paths.h"
#include "engine/core/trace_events.h"
#include "engine/records/pending_changes.h"
#include "engine/records/recovery_journal.h"
#include "platform/base/com_ptr.h"
#include "platform/base/crash_point.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::engine {
namespace {

constexpr DWORD kReadOnly = 0x01;
constexpr DWORD kHidden = 0x02;
constexpr DWORD kFolder = 0x10;

bool IsNotFound(LONG status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

struct Listed {
  std::u16string name;
  DWORD attributes = 0;
};

// The entries of `folder`, or nothing when it cannot be enumerated.
std::optional<std::vector<Listed>> List(IDeviceLink* link, WORD location, std::u16string_view folder) {
  auto pattern = MakeLocatedPath(location, JoinPath(folder, u"*.*"));
  if (!pattern) return std::nullopt;
  ComPtr<IDeviceLinkEnum> items;
  WORD count = 0;
  if (link->EnumerateDirectory(&*pattern, items.Put(), &count) != 0) return std::nullopt;
  std::vector<Listed> listed;
  // A call that succeeds but hands back no enumerator counts as an empty folder, not as a failure.
  if (!items) return listed;
  items->Reset();
  for (;;) {
    ComPtr<IDeviceLinkEntry> entry;
    ULONG fetched = 0;
    if (FAILED(items->Next(1, entry.Put(), &fetched)) || fetched == 0 || !entry) break;
    OLECHAR name[260] = {};
    Listed item;
    if (FAILED(entry->GetName(name))) continue;
    // Ends a name that fills the whole buffer, so that the copy below stays within it.
    name[259] = 0;
    item.name = name;
    if (!files::NamesOneEntry(item.name)) continue;  // it would name something outside the folder
    entry->GetAttributes(&item.attributes);
    listed.push_back(std::move(item));
  }
  return listed;
}

}  // namespace

// `C:\a\b` gives `C:\a`, but a path without a backslash comes back whole, so a loop that climbs
// with this needs its own stop. The result points into the caller's characters.
std::u16string_view ParentOf(std::u16string_view path) {
  std::size_t cut = path.rfind(u'\\');
  return cut == std::u16string_view::npos ? path : path.substr(0, cut);
}

// Whenever no attributes are returned, `status` is nonzero: a path that cannot be located keeps
// the initial error, and an open that yields no entry is turned into ERROR_FILE_NOT_FOUND.
std::optional<DWORD> PcHelpers::Attributes(WORD location, std::u16string_view path, LONG* status) const {
  auto located = MakeLocatedPath(location, path);
  LONG rc = ERROR_FILENAME_EXCED_RANGE;
  std::optional<DWORD> attributes;
  if (located) {
    ComPtr<IDeviceLinkEntry> entry;
    rc = link_->OpenEntry(&*located, entry.Put());
    if (rc == 0 && entry) {
      DWORD bits = 0;
      entry->GetAttributes(&bits);
      attributes = bits;
    } else if (rc == 0) {
      rc = ERROR_FILE_NOT_FOUND;
    }
  }
  if (status != nullptr) *status = rc;
  return attributes;
}

LONG PcHelpers::EnsureFolders(WORD location, std::u16string_view path, bool cutLast, std::u16string* blocking) const {
  std::u16string copy(cutLast ? ParentOf(path) : path);
  if (blocking != nullptr) blocking->clear();
  std::size_t count = static_cast<std::size_t>(std::count(copy.begin(), copy.end(), u'\\'));
  // The number of backslashes at which the climb stops without a probe: `C:\a\b` has 2 and ends at
  // `C:`, while `\\srv\share\a` has 4 and ends at `\\srv`.
  const std::size_t lowest = copy.starts_with(u"\\\\") ? 2 : 0;

  // Walk up until an existing folder (or the root that is taken as existing) is found.
  std::u16string probe = copy;
  for (;;) {
    TraceEvent(kTraceDetail, 6039, probe.c_str());
    LONG status = 0;
    auto attributes = Attributes(location, probe, &status);
    if (attributes) {
      if ((*attributes & kFolder) == 0) {
        // Something that is not a folder stands in the way; the caller learns which path it is.
        if (blocking != nullptr) *blocking = probe;
        return ERROR_INVALID_NAME;
      }
      break;
    }
    // Only "not found" lets the climb go on. After any other error the folder may well exist, so
    // nothing is created.
    if (!IsNotFound(status)) return status;
    probe.resize(ParentOf(probe).size());
    if (count > 0) --count;
    if (count <= lowest) break;
  }
  if (probe.size() >= copy.size()) return 0;

  // Create every missing folder below it, each one hidden.
  for (std::size_t end = probe.size() + 1; end <= copy.size(); ++end) {
    // Stops at each backslash and at the full length: from `C:`, the path `C:\a\b` creates `C:\a`
    // and then `C:\a\b`, parents first.
    if (end < copy.size() && copy[end] != u'\\') continue;
    std::u16string folder = copy.substr(0, end);
    TraceEvent(kTraceDetail, 6041, folder.c_str());
    auto located = MakeLocatedPath(location, folder);
    if (!located) return ERROR_FILENAME_EXCED_RANGE;
    // Folders already created by earlier rounds stay when a later one fails.
    if (LONG status = link_->CreateDirectory(&*located); status != 0) return status;
    link_->SetAttributes(&*located, kHidden);
  }
  return 0;
}

// Reports no failure: DeleteFile goes on regardless, and the status of its own delete tells the
// outcome.
void PcHelpers::ClearReadOnly(WORD location, std::u16string_view path) const {
  std::u16string text(path);
  TraceEvent(kTraceDetail, 6048, text.c_str(), nullptr, location);
  auto attributes = Attributes(location, path);
  if (!attributes || (*attributes & kReadOnly) == 0) return;
  if (auto located = MakeLocatedPath(location, path)) link_->SetAttributes(&*located, *attributes & ~kReadOnly);
}

LONG PcHelpers::DeleteFile(WORD location, std::u16string_view path) const {
  ClearReadOnly(location, path);
  std::u16string text(path);
  TraceEvent(kTraceDetail, 6040, text.c_str());
  auto located = MakeLocatedPath(location, path);
  if (!located) return ERROR_FILENAME_EXCED_RANGE;
  return link_->DeleteFile(&*located);
}

bool PcHelpers::RemoveRecord(std::u16string_view pcPath) const {
  if (catalogue_ == nullptr) return true;
  if (catalogue_->RemoveFileRecord(deviceName_, pcPath)) return true;
  // A refusal is harmless when the catalogue holds no such record. Otherwise the removal is
  // journalled, and false tells the caller that the record still stands.
  if (catalogue_->FileRecordState(deviceName_, pcPath, nullptr) == RecordState::kNone) return true;
  RecoveryJournal(deviceName_).AppendRecoveryEntry({kRecoveryRemoveRecord, std::u16string(pcPath), {}, {}, {}});
  return false;
}

bool PcHelpers::RemoveRecordsOfWhatIsGone(std::u16string_view folder, bool all) const {
  if (catalogue_ == nullptr) return true;
  std::vector<std::u16string> recorded;
  if (!catalogue_->RecordsAtOrBelow(deviceName_, folder, &recorded)) return false;
  bool kept = true;
  for (const std::u16string& path : recorded) {
    // Without `all`, the folder's own record and those directly inside it are left alone: for
    // `D:\x`, `D:\x\f` is skipped and `D:\x\y\g` is looked at.
    if (!all && (text::NameIEquals(path, folder) || text::NameIEquals(ParentOf(path), folder))) continue;
    DWORD attributes = 0;
    // What a failed deletion left on disk keeps its record.
    if (files::GetFileAttributes(path, &attributes) == ERROR_SUCCESS) continue;
    // RemoveRecord stands first so that one refusal does not keep the later records from being
    // tried.
    kept = RemoveRecord(path) && kept;
  }
  return kept;
}

// Returns 0 when there is no catalogue, which Done takes as no note to clear.
LONG PcHelpers::NoteRemoval(std::u16string_view pcPath) const {
  return catalogue_ != nullptr ? catalogue_->NotePendingChange(RemovalOf(pcPath)) : 0;
}

void PcHelpers::Done(LONG id) const {
  if (catalogue_ != nullptr && id != 0) catalogue_->ClearPendingChange(id);
}

// Removes the folder itself too, after its contents. Failures below are not returned; the status
// is that of the last step, removing `folder`, which is tried even when it could not be listed.
LONG PcHelpers::DeleteFolderContents(WORD location, std::u16string_view folder) const {
  std::u16string text(folder);
  TraceEvent(kTraceDetail, 6047, text.c_str(), nullptr, location);
  if (auto listed = List(link_, location, folder)) {
    for (const Listed& item : *listed) {
      std::u16string path = JoinPath(folder, item.name);
      if (item.attributes & kFolder) {
        DeleteFolderContents(location, path);
      } else {
        DeleteFile(location, path);
        crash::Point("tree.file-deleted");
      }
    }
  }
  auto located = MakeLocatedPath(location, folder);
  return located ? link_->RemoveDirectory(&*located) : static_cast<LONG>(ERROR_FILENAME_EXCED_RANGE);
}

LONG PcHelpers::DeleteTree(WORD location, std::u16string_view folder, bool removeRecords) const {
  if (location != LocationPc || catalogue_ == nullptr) return DeleteFolderContents(location, folder);
  // A refused note does not stop the deletion: the records of what goes still go below.
  const LONG change = NoteRemoval(folder);
  const LONG status = DeleteFolderContents(location, folder);
  crash::Point("tree.deleted");
  RecordGroup group(*catalogue_);
  // Runs whatever the status, since a deletion that failed halfway has still removed some files
  // whose records must go.
  RemoveRecordsOfWhatIsGone(folder, removeRecords);
  Done(change);
  group.Commit();
  return status;
}

LONG PcHelpers::DeleteCopy(std::u16string_view pcPath, bool* recordRefused) const {
  if (recordRefused != nullptr) *recordRefused = false;
  if (catalogue_ == nullptr) return DeleteFile(LocationPc, pcPath);
  const LONG change = NoteRemoval(pcPath);
  LONG status = DeleteFile(LocationPc, pcPath);
  // A copy that was already gone counts as deleted, so its record is dropped as well. Without a
  // catalogue the plain status is returned instead.
  if (IsNotFound(status)) status = 0;
  crash::Point("copy.deleted");
  RecordGroup group(*catalogue_);
  // A copy that could not be deleted keeps its record, and `recordRefused` stays false.
  if (status == 0 && !RemoveRecord(pcPath) && recordRefused != nullptr) *recordRefused = true;
  // Cleared after a failed deletion too: the copy and its record both remain, so no change is
  // pending.
  Done(change);
  group.Commit();
  return status;
}

// Works like DeleteCopy, but removes the directory directly on the PC, without the device link and
// without emptying it first.
DWORD PcHelpers::RemoveFolderCopy(std::u16string_view pcPath, bool* recordRefused) const {
  if (recordRefused != nullptr) *recordRefused = false;
  if (catalogue_ == nullptr) return files::RemoveDirectory(pcPath);
  const LONG change = NoteRemoval(pcPath);
  DWORD status = files::RemoveDirectory(pcPath);
  if (IsNotFound(static_cast<LONG>(status))) status = 0;
  crash::Point("folder.removed");
  RecordGroup group(*catalogue_);
  if (status == 0 && !RemoveRecord(pcPath) && recordRefused != nullptr) *recordRefused = true;
  Done(change);
  group.Commit();
  return status;
}

}  // namespace dab::engine
