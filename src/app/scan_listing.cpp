/*
 * Prints the dry run of a backup: one line for each entry the engine listed, with the action, the
 * size and the handset path. WriteScanListing maps drive letters to folder names from the session,
 * then walks the kActions table in order and writes entries as VisitSessionList hands them over. A
 * size comes from the entry itself or, for actions on an existing copy, from the file on this
 * computer, which CopyPath and SizeOfCopy find.
 */
#include "app/scan_listing.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::app {
namespace {

constexpr std::uint32_t kFolderAttribute = 0x10;

struct ListedAction {
  const char* list;  // the session list
  const char* word;  // what a backup does
  bool sizeHere;     // the size is the copy's on this computer
};

// The order of the rows is the order of the output.
constexpr ListedAction kActions[] = {
    {"copy", "copy", false},          {"archive", "archive", true},        {"removal", "remove", true},
    {"foldersToCreate", "create", false}, {"foldersToRemove", "delete", false},
};

// Where the copy of a handset path lies: the data path, Backup, the drive's folder, the rest.
std::u16string CopyPath(const nlohmann::json& session, const std::map<char16_t, std::u16string>& driveFolders,
                        std::u16string_view handsetPath) {
  // The first three characters are the drive prefix, as in "C:\"; a shorter path has no drive to
  // look up, and substr(3) below would throw.
  if (handsetPath.size() < 3) return {};
  const auto folder = driveFolders.find(text::AsciiUpper(handsetPath[0]));
  if (folder == driveFolders.end()) return {};
  // With C stored in folder "Main", C:\Documents\Zero.txt becomes the data path followed by
  // \Backup\Main\Documents\Zero.txt.
  std::u16string rest(handsetPath.substr(3));
  std::replace(rest.begin(), rest.end(), u'\t', u' ');
  return text::FromUtf8(session.value("dataPath", std::string())) + u"\\Backup\\" + folder->second + u"\\" + rest;
}

std::string SizeOfCopy(std::u16string_view pcPath) {
  std::filesystem::path host;
  std::error_code error;
  // An unknown drive, an unmappable path and a missing file all end as "-", so one copy without a
  // size does not stop the listing.
  if (pcPath.empty() || files::MapToHost(pcPath, &host) != ERROR_SUCCESS) return "-";
  const std::uintmax_t size = std::filesystem::file_size(host, error);
  return error ? std::string("-") : Bytes(static_cast<std::int64_t>(size));
}

std::string PaddedLeft(const std::string& text, std::size_t width) {
  // The length test comes first because the unsigned subtraction would wrap for text longer than
  // the column.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}
std::string PaddedRight(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

bool WriteScanListing(const TextSink& out, ISimpleBackupProcess& engine, const nlohmann::json& session,
                      std::string* error) {
  std::map<char16_t, std::u16string> driveFolders;
  for (const auto& drive : session.value("drives", nlohmann::json::array())) {
    const std::u16string letter = text::FromUtf8(drive.value("letter", std::string()));
    // Upper case here and in CopyPath, so that "c" and "C" find the same folder.
    if (!letter.empty()) driveFolders[text::AsciiUpper(letter[0])] = text::FromUtf8(drive.value("name", std::string()));
  }
  for (const ListedAction& action : kActions) {
    const bool ok = VisitSessionList(engine, action.list, false, [&](std::string_view text) {
      const nlohmann::json entry = nlohmann::json::parse(text, nullptr, false);
      // An entry that is not valid JSON is left out and the walk goes on.
      if (entry.is_discarded()) return;
      std::string path = entry.value("path", std::string());
      // Entries of the two folder lists count as folders whatever their attributes say.
      const bool folder = (entry.value("attributes", std::uint32_t{0}) & kFolderAttribute) != 0 ||
                          std::string_view(action.list).starts_with("folders");
      std::string size;
      if (folder) {
        size = "folder";
        if (!path.ends_with('\\')) path += '\\';
      } else if (action.sizeHere) {
        size = SizeOfCopy(CopyPath(session, driveFolders, text::FromUtf8(path)));
      } else {
        size = Bytes(entry.value("size", std::int64_t{0}));
      }
      // "copy" gets four spaces after it and "52 bytes" six before it; longer text widens its
      // column and is not cut.
      out(PaddedRight(action.word, 8) + PaddedLeft(size, 14) + "  " + path + "\n");
    }, error);
    if (!ok) return false;
  }
  return true;
}

}  // namespace dab::app
