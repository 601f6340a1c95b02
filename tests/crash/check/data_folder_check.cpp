/*
 * Reads what one handset's backups left on disk into a Snapshot, then compares that snapshot with
 * the handset folder and words each disagreement as a line of text. TakeSnapshot walks the level
 * folders first, then reads the catalogue inside the Backup folder, then the registry. Copies,
 * records and handset files are matched by one key, the lower-case path with '/' that starts at
 * the drive folder. CheckInvariants opens the files again to compare their bytes, so the folders
 * must stay unchanged between the two calls.
 */
#include "crash/check/data_folder_check.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace dab::crashtest {
namespace {

// Names that start with this are listed as leftovers and kept out of the level trees.
constexpr std::string_view kTemporaryPrefix = "~dabackup:";
// The catalogue's text for an empty value; Column turns it back into an empty string.
constexpr std::string_view kEmptyMarker = "-<[.EMPTY.]>-";
// The file type of a folder's record; a record of any other type counts as a file's.
constexpr std::string_view kFolderType = "EPOC32.OpenFolder";

// "Backup" is level 0 and "Archive12" level 12, in any letter case; nothing for a name that is not
// a level folder.
std::optional<int> LevelOf(const std::string& name) {
  const std::string lower = Lower(name);
  if (lower == "backup") return 0;
  // The length test comes first because all_of is true for no characters: a bare "archive" would
  // pass and std::stoi would throw on the empty text.
  if (lower.size() > 7 && lower.starts_with("archive") &&
      std::all_of(lower.begin() + 7, lower.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::stoi(lower.substr(7));
  }
  return std::nullopt;
}

// Gives a path the form of a LevelTree key, so "Internal/Docs/A.txt" becomes
// "internal/docs/a.txt".
std::string KeyOf(const fs::path& relative) {
  std::string key = relative.generic_string();
  return Lower(key);
}

// Adds what lies below one level folder to `tree`, keyed from the level folder, while temporaries
// and links go to the snapshot with paths from the data folder.
void WalkLevel(const fs::path& levelFolder, const fs::path& data, LevelTree* tree, Snapshot* snapshot) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(levelFolder, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::path relative = fs::relative(it->path(), levelFolder);
    const std::string name = it->path().filename().string();
    if (name.starts_with(kTemporaryPrefix)) snapshot->temporaries.push_back(fs::relative(it->path(), data).string());
    // Tested before is_directory, which follows a link and would describe its target. A link gets
    // no tree entry, so a record that names it finds nothing there.
    if (it->is_symlink()) {
      snapshot->links.push_back(fs::relative(it->path(), data).string());
      continue;
    }
    // The level folder's own files (the catalogue beside the drive folders) are not copies.
    if (!relative.has_parent_path() && !it->is_directory()) continue;
    // Already listed above; an entry in the tree would have it reported a second time, as a copy
    // without a record.
    if (name.starts_with(kTemporaryPrefix)) continue;
    CopyEntry entry;
    entry.host = it->path();
    entry.folder = it->is_directory();
    if (entry.folder) {
      // A folder that holds just a temporary does not count as empty here.
      entry.emptyFolder = fs::is_empty(it->path(), error);
    } else {
      entry.size = it->file_size(error);
    }
    (*tree)[KeyOf(relative)] = entry;
  }
}

// Text of a result column, with SQL NULL and the empty marker both read as "". The text is copied
// because SQLite's pointer lasts only until the next step.
std::string Column(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  std::string value = text != nullptr ? text : "";
  return value == kEmptyMarker ? std::string() : value;
}

// Fills the records and the count of pending changes. A failure to open the catalogue or prepare
// the record query is kept as text in catalogueError, which CheckInvariants reports.
void ReadCatalogue(const fs::path& file, Snapshot* snapshot) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    snapshot->catalogueError = "the catalogue " + file.string() + " does not open";
    // SQLite can hand out a handle even when opening fails, and it has to be released too.
    sqlite3_close(db);
    return;
  }
  // Waits up to five seconds for a lock held by another connection before giving up.
  sqlite3_busy_timeout(db, 5000);
  // These are inner joins: a details row whose name, drive, path or type id has no match gives no
  // record.
  const char* query =
      "SELECT d.ArchiveLevel, i.DriveID, p.FilePath, n.Filename, t.FileType, d.FileSize, d.CheckSum "
      "FROM TFileDetails d JOIN TFilename n ON n.ID = d.Filename JOIN TDriveID i ON i.ID = d.DriveID "
      "JOIN TFilePath p ON p.ID = d.FilePath JOIN TFileType t ON t.ID = d.EPOCFileType";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK) {
    snapshot->catalogueError = std::string("the catalogue cannot be read: ") + sqlite3_errmsg(db);
  }
  // The statement stays null when the query could not be prepared; the loop is then skipped, and
  // finalizing null does nothing.
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    RecordRow row;
    row.level = sqlite3_column_int(statement, 0);
    std::string folder = Column(statement, 2);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // Drive "Internal", path "Docs\Old" and name "A.txt" give "internal/docs/old/a.txt". An empty
    // path adds no slash of its own, which leaves "internal/a.txt".
    row.key = Lower(Column(statement, 1) + "/" + (folder.empty() ? "" : folder + "/") + Column(statement, 3));
    row.type = Column(statement, 4);
    row.size = sqlite3_column_int64(statement, 5);
    row.checksum = sqlite3_column_int64(statement, 6);
    snapshot->records.push_back(row);
  }
  sqlite3_finalize(statement);
  statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM TPendingChange", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    snapshot->pendingChanges = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  // Comes after both statements are finalized, since sqlite3_close refuses a connection that still
  // has one.
  sqlite3_close(db);
}

// Reads the run mark and the recovery journal from the registry file in the home folder. When the
// device's Backup key does not open, both keep their defaults: no mark and no entries.
void ReadRecoveryState(const Place& place, Snapshot* snapshot) {
  reg::CloseRegistry();
  reg::UseRegistryFile(place.home / "registry.db");
  const std::u16string backup = u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\" + text::FromUtf8(place.device) +
                                u"\\EngineSettings\\Backup";
  reg::UniqueKey key;
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, backup, key.Put()) == ERROR_SUCCESS) {
    // The mark is the presence of the value; its content is not looked at.
    snapshot->runMark = reg::RegQueryValueEx(key.Get(), u"TransferInProgress", nullptr, nullptr, nullptr) == 0;
    // Entries are counted from number 0 up to the first that does not open, 1000 at most.
    for (int i = 0; i < 1000; ++i) {
      reg::UniqueKey entry;
      if (reg::RegOpenKeyEx(key.Get(), u"Recovery" + text::FormatDecimal(i, 3), entry.Put()) != ERROR_SUCCESS) break;
      ++snapshot->journalEntries;
    }
  }
  // Lets go of the key while the registry it belongs to is still open.
  key = reg::UniqueKey();
  reg::CloseRegistry();
  reg::UseRegistryFile({});
}

// Sum of the bytes modulo 2^32, the checksum the records hold. The bytes are taken as unsigned, so
// 0xFF adds 255 and not -1; "ab" gives 97 + 98 = 195.
std::uint32_t Sum(const std::string& bytes) {
  std::uint32_t sum = 0;
  for (unsigned char b : bytes) sum += b;
  return sum;
}

// A folder that a refused file would have been fetched into may be missing from Backup.
bool HoldsRefused(const Place& place, const std::string& folderKey) {
  // The set is sorted, so keys below the folder stand together and the first one after "folder/"
  // decides. The slash keeps "internal/docs2/a.txt" from counting for "internal/docs".
  const auto after = place.refused.upper_bound(folderKey + "/");
  return after != place.refused.end() && after->starts_with(folderKey + "/");
}

// Number of slashes in a key: 0 for a drive folder such as "internal", 1 for "internal/a.txt".
int Depth(const std::string& key) { return static_cast<int>(std::count(key.begin(), key.end(), '/')); }

}  // namespace

// Changes A to Z only, whatever the locale, so the bytes of non-ASCII UTF-8 letters stay as they
// are.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void WriteHandsetFile(const Place& place, const std::string& path, const std::string& content, int minute) {
  const fs::path host = place.handset / "C" / path;
  fs::create_directories(host.parent_path());
  // The unnamed stream closes at the end of this statement, before the time is set; a later flush
  // would replace that time with the current one.
  std::ofstream(host, std::ios::binary | std::ios::trunc) << content;
  const std::chrono::sys_seconds when =
      std::chrono::sys_days{std::chrono::year{2022} / 6 / 1} + std::chrono::minutes(minute);
  fs::last_write_time(host, std::chrono::file_clock::from_sys(when));
}

// The whole file as bytes. A file that does not open gives an empty string, the same as an empty
// file.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  if (!in) return bytes;
  in.seekg(0, std::ios::end);
  // tellg gives -1 on failure, which is raised to 0 here; the second resize cuts the string to the
  // bytes really read.
  bytes.resize(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

Snapshot TakeSnapshot(const Place& place) {
  Snapshot snapshot;
  std::error_code error;
  fs::path backupFolder;
  for (const auto& item : fs::directory_iterator(place.data, error)) {
    const std::string name = item.path().filename().string();
    if (name.starts_with(kTemporaryPrefix)) snapshot.temporaries.push_back(name);
    if (!item.is_directory()) continue;
    if (auto level = LevelOf(name)) {
      // Keeps the path as found on disk, because the folder's name may be in any letter case.
      if (*level == 0) backupFolder = item.path();
      WalkLevel(item.path(), place.data, &snapshot.levels[*level], &snapshot);
    }
  }
  if (!backupFolder.empty()) {
    ReadCatalogue(backupFolder / (place.device + ".mdb"), &snapshot);
  } else {
    snapshot.catalogueError = "no Backup folder";
  }
  ReadRecoveryState(place, &snapshot);
  return snapshot;
}

// An empty file gives an empty string, which differs from the nothing given for a missing level, a
// missing key or a folder.
std::optional<std::string> CopyBytes(const Snapshot& snapshot, int level, const std::string& key) {
  auto found = snapshot.levels.find(level);
  if (found == snapshot.levels.end()) return std::nullopt;
  auto entry = found->second.find(key);
  if (entry == found->second.end() || entry->second.folder) return std::nullopt;
  return ReadBytes(entry->second.host);
}

std::vector<std::string> CheckInvariants(const Place& place, const Snapshot& snapshot) {
  std::vector<std::string> problems;
  auto problem = [&](std::string text) { problems.push_back(std::move(text)); };

  // The handset and its Backup copy.
  static const LevelTree kNothing;
  // Without a Backup level the handset is compared with an empty tree, so its files are reported
  // one by one. The empty tree is static because `backup` only refers to it.
  const auto backupLevel = snapshot.levels.find(0);
  const LevelTree& backup = backupLevel == snapshot.levels.end() ? kNothing : backupLevel->second;
  std::set<std::string> handsetKeys;
  std::error_code error;
  const fs::path drive = place.handset / "C";
  for (auto it = fs::recursive_directory_iterator(drive, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string key = "internal/" + KeyOf(fs::relative(it->path(), drive));
    // Noted before the refused files are skipped, so that an older copy of a refused file is not
    // reported below as missing from the handset.
    handsetKeys.insert(key);
    auto copy = backup.find(key);
    if (place.refused.contains(key)) continue;
    if (copy == backup.end() && it->is_directory() && HoldsRefused(place, key)) continue;
    if (copy == backup.end()) {
      problem("handset " + key + " has no Backup copy");
    } else if (copy->second.folder != it->is_directory()) {
      problem("handset " + key + ": its Backup copy is of the other kind");
    } else if (!it->is_directory() && ReadBytes(copy->second.host) != ReadBytes(it->path())) {
      problem("handset " + key + ": its Backup copy differs");
    }
  }
  for (const auto& [key, entry] : backup) {
    if (Depth(key) >= 1 && key.starts_with("internal/") && !handsetKeys.contains(key)) {
      problem("Backup " + key + " is not on the handset");
    }
  }

  // The records.
  if (!snapshot.catalogueError.empty()) problem(snapshot.catalogueError);
  std::map<std::pair<int, std::string>, int> recordCount;
  for (const RecordRow& record : snapshot.records) {
    const int count = ++recordCount[{record.level, record.key}];
    // Reported at the second record only, so three records of one copy still give one line.
    if (count == 2) problem("two records of level " + std::to_string(record.level) + " " + record.key);
    const auto level = snapshot.levels.find(record.level);
    const CopyEntry* entry = nullptr;
    if (level != snapshot.levels.end()) {
      auto found = level->second.find(record.key);
      if (found != level->second.end()) entry = &found->second;
    }
    const std::string where = "record of level " + std::to_string(record.level) + " " + record.key;
    if (entry == nullptr) {
      problem(where + ": nothing is there");
    } else if ((record.type == kFolderType) != entry->folder) {
      problem(where + ": names a " + std::string(entry->folder ? "folder" : "file") + " as a " +
              std::string(record.type == kFolderType ? "folder" : "file"));
    } else if (entry->folder && !entry->emptyFolder) {
      problem(where + ": the folder is not empty");
    } else if (!entry->folder) {
      // Sizes are compared by their low 32 bits: a copy of 4294967301 bytes (2^32 + 5) matches a
      // recorded size of 5.
      if (record.size != static_cast<std::int64_t>(static_cast<std::uint32_t>(entry->size))) {
        problem(where + ": size " + std::to_string(record.size) + " recorded, " + std::to_string(entry->size) +
                " on disk");
      } else if (record.checksum != -1 &&
                 static_cast<std::uint32_t>(record.checksum) != Sum(ReadBytes(entry->host))) {
        problem(where + ": checksum " + std::to_string(record.checksum) + " recorded, " +
                std::to_string(Sum(ReadBytes(entry->host))) + " on disk");
      }
    }
    // Stands apart from the chain above, so one record can give two lines.
    if (record.level > place.levels) problem(where + ": above the levels kept");
  }
  for (const auto& [level, tree] : snapshot.levels) {
    if (level > place.levels) problem("level " + std::to_string(level) + " is above the levels kept");
    for (const auto& [key, entry] : tree) {
      if (Depth(key) < 1) continue;  // a drive folder
      const int count = recordCount.contains({level, key}) ? recordCount.at({level, key}) : 0;
      // Files need a record at every level, empty folders only in Backup. A folder with content
      // needs none, and a record for it was reported above.
      if (!entry.folder && count == 0) problem("level " + std::to_string(level) + " " + key + " has no record");
      if (entry.folder && entry.emptyFolder && level == 0 && count == 0) {
        problem("empty Backup folder " + key + " has no record");
      }
    }
  }

  for (const std::string& temporary : snapshot.temporaries) problem("temporary left: " + temporary);
  for (const std::string& link : snapshot.links) problem("link in the data folder: " + link);
  if (snapshot.pendingChanges != 0) problem(std::to_string(snapshot.pendingChanges) + " pending changes left");
  if (snapshot.journalEntries != 0) problem(std::to_string(snapshot.journalEntries) + " recovery entries left");
  if (snapshot.runMark) problem("the mark of a run in progress is left");
  return problems;
}

}  // namespace dab::crashtest
