/*
 * Implements what the engine state does on itself: emptying the session lists, reporting progress
 * and holding the data folder.
 */
#include "engine/core/engine_state.h"

namespace dab::engine {

void EngineState::ClearSessionLists() {
  // Cleared together with DriveNames, since both are read by the same index; MakeBackupPath asks
  // the device link while this list is empty.
  DriveLetters.clear();
  DriveNames.clear();
  for (FileList* list : {&ArchiveList, &CopyList, &HandsetEmptyFolders, &PcEmptyFolders, &FoldersToRemove,
                         &FoldersToCreate, &RemovalList})
    list->clear();
}

void EngineState::ReportProgress(const char16_t* text1, const char16_t* text2, LONG value, LONG percent) {
  if (ProgressSink) ProgressSink->OnProgress(text1, text2, value, percent, &CancelFlag);
}

LONG EngineState::HoldDataFolder() {
  return static_cast<LONG>(Hold.Take(DataPath, files::DataFolderHold::Missing::kMake));
}

}  // namespace dab::engine
