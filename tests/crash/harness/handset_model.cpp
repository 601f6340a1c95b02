/*
 * Builds a folder of generated files on disk and changes it at random, while plain_ keeps what
 * each plain file held and whether it is there now. Create has to run before Change, which picks
 * its files from plain_ and needs at least one. Plain files reach the disk through Write, which
 * also extends their history; RemoveFolder only marks them as gone. The names that turn between
 * file and folder are kept apart in morphs_ and leave no history. All draws come from the caller's
 * generator, so adding or reordering one alters what a seed produces from there on.
 */
#include "crash/harness/handset_model.h"

#include <chrono>
#include <fstream>
#include <iterator>

namespace dab::crashtest {
namespace {

namespace fs = std::filesystem;

// An offset of 60 gives 2021-03-01 00:01:00 UTC.
fs::file_time_type TimeAt(std::int64_t secondsOffset) {
  // Whole seconds from a fixed day, as a handset keeps them (its clock has no finer part here).
  const auto epoch = std::chrono::sys_days{std::chrono::year{2021} / 3 / 1};
  return std::chrono::file_clock::from_sys(epoch + std::chrono::seconds(secondsOffset));
}

}  // namespace

std::string Handset::HandsetPath(const std::string& path) {
  std::string handset = "C:\\" + path;
  for (char& c : handset)
    if (c == '/') c = '\\';
  return handset;
}

void Handset::Create() {
  fs::create_directories(drive_);
  for (int i = 0; i < options_.files; ++i) AddPlain(PlainPath(i), i < options_.big);
  for (int i = 0; i < options_.morphs; ++i) morphs_.push_back({"m" + std::to_string(i), 0, 0});
  for (Morph& morph : morphs_) ApplyMorph(morph);
}

Handset::ChangeCount Handset::Change() {
  ChangeCount count;
  // 3000 files give 1 to 75 changes, 40 files 1 or 2. The same file can be drawn more than once in
  // a round and is then counted each time.
  const int changes = 1 + Pick(std::max(2, options_.files / 40));
  for (int n = 0; n < changes; ++n) {
    auto it = plain_.begin();
    std::advance(it, Pick(static_cast<int>(plain_.size())));
    Plain& file = it->second;
    ++count.files;
    if (!file.present) {
      Write(it->first, file, /*newTime=*/true);
    } else if (Pick(25) == 0) {
      fs::remove(drive_ / it->first);
      // The entry stays in plain_, so a file that comes back goes on with its old version counter
      // and history.
      file.present = false;
    } else {
      // Mostly a new time; sometimes only the size changes within the same second.
      Write(it->first, file, /*newTime=*/!options_.sameSecondChanges || Pick(8) != 0);
    }
  }
  // New files count up from 1000000, clear of the indexes Create uses; the first is
  // d6/s1/f1000000.dat.
  if (Pick(3) == 0) AddPlain(PlainPath(nextPlain_++), false);
  if (options_.folderChanges) {
    // A folder of files goes, or is emptied, with its sub-folders; now and then one level higher.
    const int what = Pick(6);
    // Of the six values 0 removes the folder, 1 empties it and 2 to 5 leave the folders alone.
    if (what <= 1) {
      const std::string folder = SomeFolder(Pick(5) == 0 ? 1 : 0);
      if (!folder.empty()) {
        RemoveFolder(folder, /*keepFolder=*/what == 1);
        ++(what == 1 ? count.foldersEmptied : count.foldersRemoved);
        count.notes.push_back((what == 1 ? "emptied " : "removed ") + folder);
      }
    }
  }
  for (Morph& morph : morphs_) {
    if (Pick(4) != 0) continue;
    // Any other state (a file becomes a folder and the folder a file again, or empty), or the
    // next one in the order file, folder of files, empty folder.
    morph.state = (morph.state + 1 + (options_.directMorphs ? Pick(2) : 0)) % 3;
    ApplyMorph(morph);
    ++count.morphs;
  }
  return count;
}

std::string Handset::PlainPath(int i) const {
  // File 100 becomes d8/s4/f100.dat: 100 % 23 is 8, and 100 / 23 is 4. The index in the name keeps
  // paths apart when folders repeat.
  return "d" + std::to_string(i % 23) + "/s" + std::to_string((i / 23) % 7) + "/f" + std::to_string(i) + ".dat";
}

std::string Handset::Content(const std::string& path, int version, bool big) {
  // A big file draws from a quarter of bigBytes up to one byte less than bigBytes; a small one is
  // below 3000 bytes, or one time in ten 4096 to 64095. The heading line comes on top.
  std::uint64_t size = big ? options_.bigBytes / 4 + random_() % (options_.bigBytes - options_.bigBytes / 4)
                           : (Pick(10) == 0 ? 4096 + random_() % 60000 : random_() % 3000);
  std::string content = path + " version " + std::to_string(version) + "\n";
  content.reserve(content.size() + size);
  std::uint64_t x = random_();
  for (std::uint64_t i = 0; i < size; ++i) {
    // A linear congruential step that wraps at 64 bits; the top byte is used because the low bits
    // of such a generator repeat after short periods.
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    content.push_back(static_cast<char>(x >> 56));
  }
  return content;
}

void Handset::AddPlain(const std::string& path, bool big) {
  Plain& file = plain_[path];
  file.big = big;
  file.secondsOffset = Pick(1000000) * 60;
  Write(path, file, false);
}

void Handset::Write(const std::string& path, Plain& file, bool newTime) {
  std::string content;
  // When the time is kept, only the size can show the change, so contents are drawn until the
  // length differs from the last version's. Each try uses up a version number, so numbers may be
  // skipped.
  do {
    content = Content(path, ++file.version, file.big);
  } while (!file.written.empty() && content.size() == file.written.back().size() && !newTime);
  if (newTime) file.secondsOffset += 61 + Pick(3600);
  const fs::path host = drive_ / path;
  fs::create_directories(host.parent_path());
  { std::ofstream(host, std::ios::binary | std::ios::trunc) << content; }
  // The stream above is closed by the end of its block first; bytes flushed after this call would
  // set the time anew.
  fs::last_write_time(host, TimeAt(file.secondsOffset));
  // From here written.back() is what the handset holds, which CheckHistory relies on for a present
  // file.
  file.written.push_back(content);
  file.present = true;
}

void Handset::ApplyMorph(Morph& morph) {
  const fs::path host = drive_ / morph.name;
  fs::remove_all(host);
  ++morph.version;
  // Starts beyond the first times AddPlain gives out and moves on an hour with each version:
  // version 1 is at 60003600 s.
  const std::int64_t when = 1000000 * 60 + morph.version * 3600;
  if (morph.state == 0) {
    std::ofstream(host, std::ios::binary) << morph.name << " as a file, version " << morph.version << "\n";
    fs::last_write_time(host, TimeAt(when));
  } else {
    fs::create_directories(host);
    if (morph.state == 1) {
      // The limit is drawn anew on each pass: the first file always comes, a second follows two
      // times in three, a third after that one time in three, and there is no fourth.
      for (int i = 0; i <= Pick(3); ++i) {
        const fs::path inner = host / ("in" + std::to_string(i) + ".txt");
        std::ofstream(inner, std::ios::binary) << morph.name << " inner " << i << " version " << morph.version;
        fs::last_write_time(inner, TimeAt(when + i));
      }
      if (Pick(2) == 0) fs::create_directories(host / "hollow");
    }
  }
}

std::string Handset::SomeFolder(int up) {
  std::vector<const std::string*> present;
  for (const auto& [path, file] : plain_)
    if (file.present) present.push_back(&path);
  if (present.empty()) return {};
  fs::path folder = fs::path(*present[Pick(static_cast<int>(present.size()))]).parent_path();
  // With `up` 1, d1/s2/f3.dat leads to d1/s2 and then to d1, where the loop would stop in any
  // case.
  for (int i = 0; i < up && folder.has_parent_path(); ++i) folder = folder.parent_path();
  return folder.generic_string();
}

void Handset::RemoveFolder(const std::string& folder, bool keepFolder) {
  const fs::path host = drive_ / folder;
  std::error_code ignored;
  if (keepFolder) {
    for (const auto& item : fs::directory_iterator(host, ignored)) fs::remove_all(item.path(), ignored);
  } else {
    fs::remove_all(host, ignored);
  }
  // The slash keeps folder d1 from matching files in d10.
  const std::string prefix = folder + "/";
  for (auto& [path, file] : plain_) {
    if (!path.starts_with(prefix)) continue;
    // A file in a sub-folder that goes is shifted with that folder's tree.
    const bool inRemovedTree = !keepFolder || path.find('/', prefix.size()) != std::string::npos;
    // Emptying d1 takes the tree d1/s2 away, so d1/s2/f3.dat counts as moved with it; emptying
    // d1/s2 itself does not. inBackup is as of the last RecordReached, and nothing here clears
    // `loose` again.
    if (inRemovedTree && (!file.present || !file.inBackup)) file.loose = true;
    file.present = false;
  }
}

}  // namespace dab::crashtest
