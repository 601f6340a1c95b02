// The demo's changes to its handset copy: which files it picks, and how it changes them.

#include "app/demo_changes.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <set>
#include <system_error>

#include "platform/files/pc_files.h"

namespace dab::app {
namespace {

namespace fs = std::filesystem;

// The changes made to the sample handset's copy.
constexpr const char* kSampleModified = "C:\\Documents\\Letters\\To the bank.txt";
// Used only when the changed file is kSampleModified, whose folder it shares; otherwise
// NewFileBeside makes up a name.
constexpr const char* kSampleAdded = "C:\\Documents\\Letters\\Reply from the bank.txt";
// A preference only: when it was not copied or cannot be written, Pick falls back to another
// copied file.
constexpr const char* kSampleRemoved = "C:\\Documents\\Zero.txt";
// A folder, not a file. FolderToEmpty considers it only when some copied file lies in it.
constexpr const char* kSampleEmptied = "D:\\Music";

// "C:\Documents\a.txt" → the host path in the handset folder (drive folder C, c, C: or c:).
fs::path HostOfHandsetPath(const fs::path& handset, const std::string& handsetPath) {
  // Anything that does not start like "C:\" gives an empty path, which the file and folder tests
  // of the callers then reject.
  if (handsetPath.size() < 3 || handsetPath[1] != ':' || handsetPath[2] != '\\') return {};
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(handsetPath[0])));
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(handsetPath[0])));
  // The upper-case name stands when none of the four folders exists, so the result is then a path
  // that does not exist rather than an empty one.
  fs::path drive = handset / std::string{upper};
  std::error_code ignored;
  // The first folder found wins. The braces matter: std::string{upper, ':'} is the two characters
  // "C:", while parentheses would mean a run of colons.
  for (const std::string& name : {std::string{upper}, std::string{lower}, std::string{upper, ':'}, std::string{lower, ':'}}) {
    if (fs::is_directory(handset / name, ignored)) {
      drive = handset / name;
      break;
    }
  }
  fs::path host = drive;
  std::size_t start = 3;
  while (start < handsetPath.size()) {
    // The last part has no backslash after it, so npos is cut to the length. For
    // "C:\Documents\a.txt" (18 characters) end is 12, then 18, and start becomes 19, which ends
    // the loop.
    const std::size_t end = std::min(handsetPath.find('\\', start), handsetPath.size());
    host /= handsetPath.substr(start, end - start);
    start = end + 1;
  }
  return host;
}

// A file in a drive's root gives "C:" without a backslash, which FolderToEmpty recognises by its
// length of 2.
std::string ParentOf(const std::string& handsetPath) {
  const std::size_t slash = handsetPath.rfind('\\');
  return slash == std::string::npos ? std::string() : handsetPath.substr(0, slash);
}

// The backslash after the folder name is required, so "D:\Music2\a.mp3" is not within "D:\Music",
// and a folder is not within itself. The comparison is case-sensitive.
bool IsWithin(const std::string& handsetPath, const std::string& folder) {
  return handsetPath.size() > folder.size() && handsetPath.compare(0, folder.size(), folder) == 0 &&
         handsetPath[folder.size()] == '\\';
}

// The handset's own files (its version file, exclusion lists, databases) live below \System.
bool IsSystemFile(const std::string& handsetPath) {
  // Skips "C:\" and compares 7 characters, backslash included: "C:\System\x" matches,
  // "C:\Systems\x" does not.
  std::string rest = handsetPath.size() > 3 ? handsetPath.substr(3, 7) : std::string();
  std::transform(rest.begin(), rest.end(), rest.begin(), [](unsigned char c) { return std::tolower(c); });
  return rest == "system\\";
}

class HandsetCopy {
 public:
  HandsetCopy(const fs::path& handset, const std::vector<std::string>& copied) : handset_(handset), copied_(copied) {}

  // Both files are picked before anything is written, and `taken` keeps later choices away from
  // them. Returns nullopt on success, else the reason; changes already made are not undone.
  std::optional<std::string> Change(DemoChanges* made) {
    std::set<std::string> taken;
    const auto modified = Pick(kSampleModified, copied_, taken);
    if (!modified) return "the first backup copied no file that the demo could change";
    taken.insert(*modified);
    // Searched from the end, so the fallback for removal is the last usable file while the one for
    // modification is the first. With a single usable file nothing is removed.
    std::vector<std::string> reversed(copied_.rbegin(), copied_.rend());
    const auto removed = Pick(kSampleRemoved, reversed, taken);
    if (removed) taken.insert(*removed);

    std::error_code error;
    const fs::path modifiedHost = Host(*modified);
    // Read before the append, which itself moves the file's time.
    const auto before = fs::last_write_time(modifiedHost, error);
    // The stream is a temporary, closed at the end of this statement, so no late write can replace
    // the time set next.
    std::ofstream(modifiedHost, std::ios::app | std::ios::binary) << "\nP.S. Changed by the dabackup demo.\n";
    // Well past the engine's rule for an unchanged copy (same minute, up to 2 seconds later).
    fs::last_write_time(modifiedHost, before + std::chrono::hours(1), error);
    if (error) return "cannot change " + modifiedHost.string() + ": " + error.message();
    made->changes.push_back({"modified", *modified, modifiedHost, "a line added; its time set 1 hour later"});
    made->modifiedFile = *modified;

    const std::string added = *modified == kSampleModified ? std::string(kSampleAdded) : NewFileBeside(*modified);
    const fs::path addedHost = Host(added);
    std::ofstream(addedHost, std::ios::binary) << "A new file, added by the dabackup demo.\n";
    if (!fs::is_regular_file(addedHost, error)) return "cannot create " + addedHost.string();
    made->changes.push_back({"added", added, addedHost, ""});

    if (removed) {
      const fs::path host = Host(*removed);
      if (!fs::remove(host, error)) return "cannot remove " + host.string() + ": " + error.message();
      made->changes.push_back({"removed", *removed, host, ""});
    }
    // The added file is not in `taken`, yet it is protected: it lies beside the modified file, and
    // a folder holding that one is never chosen.
    if (const auto folder = FolderToEmpty(taken)) {
      const fs::path host = Host(*folder);
      std::string names;
      // Removes the contents, subfolders included, but leaves the folder itself in place.
      for (const auto& item : fs::directory_iterator(host, error)) {
        names += (names.empty() ? "" : ", ") + item.path().filename().string();
        fs::remove_all(item.path(), error);
        if (error) return "cannot empty " + host.string() + ": " + error.message();
      }
      made->changes.push_back({"emptied", *folder, host, names + " removed"});
    }
    return std::nullopt;
  }

 private:
  fs::path Host(const std::string& handsetPath) const { return HostOfHandsetPath(handset_, handsetPath); }

  // The file to change: the sample's, else the first copied file this user may write.
  std::optional<std::string> Pick(const char* preferred, const std::vector<std::string>& candidates,
                                  const std::set<std::string>& taken) const {
    std::error_code ignored;
    auto usable = [&](const std::string& path) {
      const fs::path host = Host(path);
      return !taken.contains(path) && !IsSystemFile(path) && fs::is_regular_file(host, ignored) &&
             (fs::status(host, ignored).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    // Being present on the handset is not enough: the preferred file must also be among the copied
    // ones.
    if (std::find(candidates.begin(), candidates.end(), preferred) != candidates.end() && usable(preferred))
      return preferred;
    for (const std::string& path : candidates)
      if (usable(path)) return path;
    return std::nullopt;
  }

  std::string NewFileBeside(const std::string& handsetPath) const {
    const std::string folder = ParentOf(handsetPath);
    std::error_code ignored;
    // Tries "New note.txt", "New note 2.txt", "New note 3.txt" and so on until a name is free, so
    // no existing file is overwritten.
    for (int n = 1;; ++n) {
      std::string name = folder + "\\New note";
      if (n > 1) name.append(" ").append(std::to_string(n));
      name += ".txt";
      if (!fs::exists(Host(name), ignored)) return name;
    }
  }

  // The sample's folder, else the folder of a copied file that holds none of the changed files.
  std::optional<std::string> FolderToEmpty(const std::set<std::string>& taken) const {
    std::vector<std::string> folders;
    if (std::any_of(copied_.begin(), copied_.end(), [](const std::string& p) { return IsWithin(p, kSampleEmptied); }))
      folders.push_back(kSampleEmptied);
    // The same folder may be listed many times; that only repeats the test below.
    for (const std::string& path : copied_) folders.push_back(ParentOf(path));
    for (const std::string& folder : folders) {
      // The backslash is added so that "C:\System" itself matches, since IsSystemFile looks for
      // "system\".
      if (folder.size() <= 2 || IsSystemFile(folder + "\\")) continue;  // a drive's root, the handset's own
      // Files at any depth count, so a folder above a changed file is passed over too.
      const bool holdsChange = std::any_of(taken.begin(), taken.end(), [&](const std::string& p) { return IsWithin(p, folder); });
      std::error_code ignored;
      if (!holdsChange && fs::is_directory(Host(folder), ignored)) return folder;
    }
    return std::nullopt;
  }

  // Both members refer to the caller's objects, so a HandsetCopy must not outlive them;
  // ChangeHandsetCopy uses it only within one statement.
  const fs::path& handset_;
  const std::vector<std::string>& copied_;
};

}  // namespace

// Expects the full report: a missing "problems" or "scan" section makes at() throw.
std::vector<std::string> CopiedFiles(const nlohmann::json& report) {
  std::set<std::string> failed;
  for (const auto& problem : report.at("problems")) failed.insert(problem.value("path", std::string()));
  std::vector<std::string> files;
  for (const auto& entry : report.at("scan").at("lists").at("copy")) {
    const std::string path = entry.value("path", std::string());
    const bool folder = (entry.value("attributes", 0u) & files::FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Leaves out what the scan refused, folders, and files named in a problem, since the demo
    // should change only files that have a copy.
    if (!entry.value("refusedByScan", false) && !folder && !failed.contains(path)) files.push_back(path);
  }
  // The order makes the fallbacks in Pick repeatable, as "first" and "last" refer to this sorting.
  std::sort(files.begin(), files.end());
  return files;
}

std::optional<std::string> ChangeHandsetCopy(const fs::path& handset, const std::vector<std::string>& copied,
                                             DemoChanges* made) {
  return HandsetCopy(handset, copied).Change(made);
}

}  // namespace dab::app
