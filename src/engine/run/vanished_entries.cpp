#include "engine/run/vanished_entries.h"

#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/pc_paths.h"
#include "engine/journal/pc_helpers.h"
#include "platform/files/pc_files.h"

namespace dab::engine {
namespace {

constexpr DWORD kAttributeLink = 0x400;

bool Exists(std::u16string_view pcPath) {
  DWORD attributes = 0;
  return files::GetFileAttributes(pcPath, &attributes) == ERROR_SUCCESS;
}

// What the tree's deletion left below `folder`, tried once more copy by copy: the first status
// that still refuses a copy, 0 when none does (a name no backup makes is not a copy and is left
// alone). A refused record removal is journalled and sets *recordRefused.
LONG DeleteCopiesLeftBelow(const PcHelpers& helpers, const std::u16string& folder, bool* recordRefused) {
  std::vector<files::FindData> found;
  if (files::FindFiles(JoinPath(folder, u"*.*"), &found) != ERROR_SUCCESS) return 0;
  for (const files::FindData& item : found) {
    if (!files::NamesOneEntry(item.name) || !IsUsableName(item.name) || (item.attributes & kAttributeLink)) continue;
    const std::u16string path = JoinPath(folder, item.name);
    LONG status = 0;
    if (item.attributes & files::FILE_ATTRIBUTE_DIRECTORY) {
      status = DeleteCopiesLeftBelow(helpers, path, recordRefused);
    } else {
      bool refused = false;
      status = helpers.DeleteCopy(path, &refused);
      if (refused) *recordRefused = true;
    }
    if (status != 0) return status;
  }
  return 0;
}

// A vanished folder goes with its records. A copy below it that cannot be deleted is the result,
// as it is for a vanished file: the removal stage stops, and the copy stays with its record.
LONG RemoveVanishedFolder(const PcHelpers& helpers, const std::u16string& pcPath, bool* recordRefused) {
  if (helpers.DeleteTree(LocationPc, pcPath, true) == 0 || !Exists(pcPath)) return 0;
  if (const LONG status = DeleteCopiesLeftBelow(helpers, pcPath, recordRefused); status != 0) return status;
  helpers.DeleteTree(LocationPc, pcPath, true);  // what gave way the second time
  return 0;
}

}  // namespace

LONG RemoveVanishedEntry(EngineState& state, CatalogueRecords& catalogue, std::size_t index) {
  if (index >= state.RemovalList.size()) return 0;
  const FileEntry& entry = state.RemovalList[index];
  PcPath pc = MakeBackupPath(state, entry.path.c_str());
  if (!pc) return 0;  // never a PC copy
  PcHelpers helpers(state.DeviceLink.Get(), &catalogue, state.DeviceName);
  bool refused = false;
  LONG status = 0;
  if (entry.IsFolder()) {
    status = RemoveVanishedFolder(helpers, pc.path, &refused);
  } else {
    // A copy that is gone already is as good as deleted: its record goes all the same.
    status = helpers.DeleteCopy(pc.path, &refused);
  }
  if (status != 0) return status;
  if (!refused) return 0;
  state.CancelFlag = 1;  // the refused removal is in the journal
  return static_cast<LONG>(ERROR_DATABASE_FAILURE);
}

}  // namespace dab::engine
