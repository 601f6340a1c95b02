#include "platform/registry/home.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/registry/registry_connection.h"

namespace dab {
namespace {

namespace fs = std::filesystem;

std::mutex& HomeLock() {
  static std::mutex lock;
  return lock;
}

std::optional<fs::path>& ChosenHome() {
  static std::optional<fs::path> home;
  return home;
}

std::optional<fs::path> FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

fs::path UserHome() {
  if (auto home = FromEnvironment("HOME")) return *home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return fs::current_path();
}

fs::path Absolute(const fs::path& path) {
  std::error_code ignored;
  auto absolute = fs::absolute(path, ignored);
  return absolute.empty() ? path : absolute.lexically_normal();
}

}  // namespace

fs::path HomeFolder() {
  {
    std::lock_guard guard(HomeLock());
    if (ChosenHome()) return *ChosenHome();
  }
  if (auto home = FromEnvironment("DABACKUP_HOME")) return Absolute(*home);
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  if (auto config = FromEnvironment("XDG_CONFIG_HOME"); config && config->is_absolute()) {
    return *config / "dabackup";
  }
  return UserHome() / ".config" / "dabackup";
}

void SetHomeFolder(const fs::path& folder) {
  std::lock_guard guard(HomeLock());
  if (folder.empty()) {
    ChosenHome().reset();
  } else {
    ChosenHome() = Absolute(folder);
  }
  // Another home holds another registry file: what this process keeps of the registry's values
  // (the drive map, a catalogue's DataPath) is stale.
  reg::detail::NoteLocalChange();
}

namespace {

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<std::string> EnsureHomeFolder() {
  const fs::path home = HomeFolder();
  // Every folder made on the way is private: the home holds the registry, and the parents
  // (~/.config) are the user's own.
  fs::path partial;
  for (const auto& part : home) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0) {
      ::chmod(partial.c_str(), 0700);  // whatever the umask
      SyncFolder(partial.parent_path());  // the new folder's entry outlasts a power cut
      continue;
    }
    if (errno == EEXIST) continue;
    return "cannot create home folder " + home.string() + ": " + partial.string() + ": " + std::strerror(errno);
  }
  std::error_code error;
  if (!fs::is_directory(home, error)) {
    return "cannot use home folder " + home.string() + ": it is not a folder";
  }
  return std::nullopt;
}

}  // namespace dab
