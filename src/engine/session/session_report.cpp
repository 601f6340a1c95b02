#include "engine/session/session_report.h"

#include "platform/base/text.h"
#include "platform/time/filetime.h"

namespace dab::engine {
namespace {

std::string Utf8(std::u16string_view text) { return text::ToUtf8Lossy(text); }

nlohmann::json EntryJson(const FileEntry& entry) {
  return {{"path", Utf8(entry.path)},
          {"attributes", entry.attributes},
          {"size", entry.size},
          {"type", Utf8(entry.fileType)},
          {"modified", time::ToTicks(entry.modified)},
          {"refusedByScan", entry.refusedByScan},
          {"problem", {{"kind", entry.problemKind}, {"code", entry.problemCode}, {"path", Utf8(entry.problemPath)}}}};
}

nlohmann::json ListJson(const FileList& list) {
  nlohmann::json out = nlohmann::json::array();
  for (const FileEntry& entry : list) out.push_back(EntryJson(entry));
  return out;
}

}  // namespace

nlohmann::json DescribeSession(const EngineState& state) {
  nlohmann::json drives = nlohmann::json::array();
  for (std::size_t i = 0; i < state.DriveLetters.size() && i < state.DriveNames.size(); ++i)
    drives.push_back({{"letter", Utf8(state.DriveLetters[i])}, {"name", Utf8(state.DriveNames[i])}});
  return {{"deviceName", Utf8(state.DeviceName)},
          {"dataPath", Utf8(state.DataPath)},
          {"handsetVersion", Utf8(state.HandsetVersion)},
          {"drives", drives},
          {"bytesToCopy", state.BytesToCopy},
          {"lists",
           {{"copy", ListJson(state.CopyList)},
            {"archive", ListJson(state.ArchiveList)},
            {"removal", ListJson(state.RemovalList)},
            {"handsetEmptyFolders", ListJson(state.HandsetEmptyFolders)},
            {"pcEmptyFolders", ListJson(state.PcEmptyFolders)},
            {"foldersToCreate", ListJson(state.FoldersToCreate)},
            {"foldersToRemove", ListJson(state.FoldersToRemove)}}},
          {"filesCopied", state.FilesCopied},
          {"bytesCopied", state.BytesCopied},
          {"bytesPerSecond", state.BytesPerSecond},
          {"dataFolderHolder", state.Hold.Holder()}};
}

}  // namespace dab::engine
