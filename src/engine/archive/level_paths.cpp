#include "engine/archive/level_paths.h"

#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/copies/empty_folders_left.h"
#include "engine/copies/pc_helpers.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::engine {

PcPath LevelPathOf(EngineState& state, std::u16string_view backupPath, unsigned level) {
  if (level == 0) return PcPath{std::u16string(backupPath), 0};
  const PcPath root = MakeBackupPath(state, nullptr);
  const PcPath archive = MakeArchivePath(state, nullptr, level);
  if (!root || !archive) return root ? archive : root;
  if (backupPath.size() < root.path.size() || !text::NameIEquals(backupPath.substr(0, root.path.size()), root.path)) {
    return PcPath{{}, ERROR_INVALID_NAME};
  }
  PcPath path{archive.path + u"\\" + std::u16string(backupPath.substr(root.path.size())), 0};
  // An archive path can be longer than its Backup path: such a copy cannot be made.
  if (path.path.size() > kMaxPathLength) path.error = ERROR_FILENAME_EXCED_RANGE;
  return path;
}

void RemoveEmptiedFolders(EngineState& state, CatalogueRecords& catalogue, std::u16string_view copyPath,
                          unsigned level) {
  if (level == 0) return;
  const PcPath root = MakeArchivePath(state, nullptr, level);
  if (root) RemoveFoldersLeftEmpty(state, catalogue, ParentOf(copyPath), root.path);
}

ComPtr<IPcMoves> MovesOf(IDeviceLink* link) {
  ComPtr<IPcMoves> moves;
  if (link != nullptr && FAILED(link->QueryInterface(IID_IPcMoves, moves.PutVoid()))) moves.Reset();
  return moves;
}

}  // namespace dab::engine
