#pragma once
// What the crash tests check after a crash and one clean run: the data folder of one handset,
// its catalogue and the device's recovery state in the registry, against the handset folder.
//
//   - every handset file has an identical Backup copy, every handset folder its Backup folder,
//     and Backup holds nothing the handset does not have (a file whose fetch the handset refused
//     may keep its older copy, or none, and its folders may be missing);
//   - every file below Backup and each ArchiveN has exactly one record at its level, every empty
//     folder below a drive folder at most one (exactly one in Backup), and every record names
//     something that is there, of its kind (an empty folder's record a folder, any other a file),
//     with the copy's size and, unless it is unknown (-1), the sum of its bytes;
//   - no level above the number kept, no temporary ("~dabackup:...") anywhere, no pending change
//     in the catalogue, no entry in the recovery journal, no mark of a run in progress.
//
// Reads only: the catalogue with SQLite (read-only), the registry through the platform's.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dab::crashtest {

namespace fs = std::filesystem;

// One file or folder of a level, by its path below the level folder in lower case with '/'
// ("internal/docs/a.txt").
struct CopyEntry {
  bool folder = false;
  bool emptyFolder = false;
  std::uint64_t size = 0;
  fs::path host;
};
using LevelTree = std::map<std::string, CopyEntry>;

struct RecordRow {
  int level = 0;
  std::string key;  // as a LevelTree key
  std::string type;
  std::int64_t size = 0;
  std::int64_t checksum = 0;
};

struct Snapshot {
  std::map<int, LevelTree> levels;  // 0 = Backup, n = Archive<n>, as found on disk
  std::vector<RecordRow> records;
  std::vector<std::string> temporaries;  // paths below the data folder
  std::vector<std::string> links;
  std::int64_t pendingChanges = 0;
  int journalEntries = 0;
  bool runMark = false;
  std::string catalogueError;  // empty when the catalogue could be read
};

struct Place {
  fs::path home;       // the dabackup home (its registry.db)
  std::string device;  // the device name
  fs::path data;       // the data folder
  fs::path handset;    // the handset folder (one sub-folder per drive; C is "Internal")
  int levels = 3;      // archive levels kept
  // Handset files (as LevelTree keys) whose fetch the last run could not make.
  std::set<std::string> refused;
};

Snapshot TakeSnapshot(const Place& place);

// Every invariant above that does not hold, one line each; empty when all hold.
std::vector<std::string> CheckInvariants(const Place& place, const Snapshot& snapshot);

// The bytes of a copy (`key` as in LevelTree) at `level`, or nothing when there is none.
std::optional<std::string> CopyBytes(const Snapshot& snapshot, int level, const std::string& key);

std::string ReadBytes(const fs::path& file);
// Writes a file of the handset's drive C (`path` below it, with '/'), dated 1 June 2022 plus
// `minute` minutes, so that a test chooses which files the time rule sees as changed.
void WriteHandsetFile(const Place& place, const std::string& path, const std::string& content, int minute);
std::string Lower(std::string text);

}  // namespace dab::crashtest
