/*
 * Renders the session state as JSON, either with every list entry or with list sizes only. Both
 * forms share SessionFacts and the kLists table, so their common fields and list names agree.
 * Everything here reads the state without changing it.
 */
#include "engine/session/session_report.h"

#include <array>
#include <utility>

#include "platform/base/text.h"
#include "platform/time/filetime.h"

namespace dab::engine {
namespace {

// The JSON library throws on invalid UTF-8 when it writes text out, so unpaired surrogates in a
// name have to be replaced here.
std::string Utf8(std::u16string_view text) { return text::ToUtf8Lossy(text); }

// `modified` is written as a plain tick number, not as a calendar date.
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
  // Made an array explicitly, because a default JSON value would show an empty list as null
  // instead of [].
  nlohmann::json out = nlohmann::json::array();
  for (const FileEntry& entry : list) out.push_back(EntryJson(entry));
  return out;
}

using ListMember = FileList EngineState::*;
// The one place that ties a public list name to its member: a row added here reaches both
// descriptions and SessionList. The array size must grow with it; a size larger than the rows
// would leave a null member pointer that the loops then dereference.
constexpr std::array<std::pair<std::string_view, ListMember>, 7> kLists{{
    {"copy", &EngineState::CopyList},
    {"archive", &EngineState::ArchiveList},
    {"removal", &EngineState::RemovalList},
    {"handsetEmptyFolders", &EngineState::HandsetEmptyFolders},
    {"pcEmptyFolders", &EngineState::PcEmptyFolders},
    {"foldersToCreate", &EngineState::FoldersToCreate},
    {"foldersToRemove", &EngineState::FoldersToRemove},
}};

// Everything but the lists.
nlohmann::json SessionFacts(const EngineState& state) {
  nlohmann::json drives = nlohmann::json::array();
  // Letters and names are parallel lists matched by index; checking both lengths stops at the
  // shorter one.
  for (std::size_t i = 0; i < state.DriveLetters.size() && i < state.DriveNames.size(); ++i)
    drives.push_back({{"letter", Utf8(state.DriveLetters[i])}, {"name", Utf8(state.DriveNames[i])}});
  return {{"deviceName", Utf8(state.DeviceName)},
          {"dataPath", Utf8(state.DataPath)},
          {"handsetVersion", Utf8(state.HandsetVersion)},
          {"drives", drives},
          {"bytesToCopy", state.BytesToCopy},
          {"filesCopied", state.FilesCopied},
          {"bytesCopied", state.BytesCopied},
          {"bytesPerSecond", state.BytesPerSecond},
          {"dataFolderHolder", state.Hold.Holder()}};
}

}  // namespace

// The result grows with the number of entries in all the lists; DescribeSessionSummary stays small
// however long they are.
nlohmann::json DescribeSession(const EngineState& state) {
  nlohmann::json session = SessionFacts(state);
  nlohmann::json lists = nlohmann::json::object();
  for (const auto& [name, member] : kLists) lists[std::string(name)] = ListJson(state.*member);
  session["lists"] = std::move(lists);
  return session;
}

nlohmann::json DescribeSessionSummary(const EngineState& state) {
  nlohmann::json session = SessionFacts(state);
  nlohmann::json sizes = nlohmann::json::object();
  for (const auto& [name, member] : kLists) sizes[std::string(name)] = (state.*member).size();
  session["listSizes"] = std::move(sizes);
  std::size_t copyFiles = 0;
  // Entries the scan refused stand in CopyList as problems and are not files to fetch: 10 entries
  // with 3 refused give a list size of 10 and copyFiles 7.
  for (const FileEntry& entry : state.CopyList) copyFiles += entry.refusedByScan ? 0 : 1;
  session["copyFiles"] = copyFiles;
  return session;
}

// The name must match the table exactly, including case; an unknown one gives null. The pointer
// refers to the list inside `state`, not a copy, so it must not outlive it.
const FileList* SessionList(const EngineState& state, std::string_view name) {
  for (const auto& [listName, member] : kLists)
    if (listName == name) return &(state.*member);
  return nullptr;
}

// Gives an entry the same fields as in the full description, on a single line, since dump without
// an indent adds no line breaks.
std::string EntryJsonText(const FileEntry& entry) { return EntryJson(entry).dump(); }

}  // namespace dab::engine
