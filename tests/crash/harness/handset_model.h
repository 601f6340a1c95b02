#pragma once
// The harness's handset: a folder of generated files and what the harness did to it. Every
// version of every file has bytes of its own (its path and a version counter lead its content),
// so equal bytes at two levels always mean one version kept twice.

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "crash/harness/options.h"

namespace dab::crashtest {

class Handset {
 public:
  // A file that only ever is a file (its folder may vanish with it and come back).
  struct Plain {
    bool present = false;
    bool big = false;
    int version = 0;
    std::int64_t secondsOffset = 0;    // the file's time, from the harness's epoch
    std::vector<std::string> written;  // every content it ever had
    std::vector<std::string> reached;  // the contents that reached Backup, newest first
    bool inBackup = false;             // Backup held a copy when the harness last looked
    // A folder of it was shifted as a whole while Backup had no copy of it: its older copies
    // moved up one level more than its own history says, so only their order can be checked.
    bool loose = false;
  };

  // What one change did, for the figures.
  struct ChangeCount {
    int files = 0;
    int foldersRemoved = 0;
    int foldersEmptied = 0;
    int morphs = 0;
    std::vector<std::string> notes;  // the folders removed or emptied, for the work folder's log
  };

  Handset(const std::filesystem::path& root, const Options& options, std::mt19937_64& random)
      : drive_(root / "C"), options_(options), random_(random) {}

  void Create();
  // The changes between two backups.
  ChangeCount Change();

  std::map<std::string, Plain>& plain() { return plain_; }
  // "C:\d1\s2\f3.dat" for "d1/s2/f3.dat".
  static std::string HandsetPath(const std::string& path);

 private:
  struct Morph {
    std::string name;
    int state;  // 0 a file, 1 a folder with files, 2 an empty folder
    int version;
  };

  int Pick(int below) { return static_cast<int>(std::uniform_int_distribution<int>(0, below - 1)(random_)); }
  std::string PlainPath(int i) const;
  std::string Content(const std::string& path, int version, bool big);
  void AddPlain(const std::string& path, bool big);
  void Write(const std::string& path, Plain& file, bool newTime);
  void ApplyMorph(Morph& morph);
  // A folder that holds a present file, `up` folders above that file's own (empty: none).
  std::string SomeFolder(int up);
  // Removes the folder `folder`, or (`keepFolder`) only everything in it.
  void RemoveFolder(const std::string& folder, bool keepFolder);

  std::filesystem::path drive_;
  const Options& options_;
  std::mt19937_64& random_;
  std::map<std::string, Plain> plain_;
  std::vector<Morph> morphs_;
  int nextPlain_ = 1000000;
};

}  // namespace dab::crashtest
