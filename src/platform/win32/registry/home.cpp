// The dabackup home folder on Windows: %DABACKUP_HOME%, else %APPDATA%\dabackup. The registry
// is the system's, so nothing of it is kept there.

#include "platform/registry/home.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace dab {
namespace {

std::mutex& HomeMutex() {
  static std::mutex mutex;
  return mutex;
}

std::filesystem::path& Override() {
  static std::filesystem::path folder;
  return folder;
}

std::filesystem::path FromEnvironment() {
  if (const char* home = std::getenv("DABACKUP_HOME"); home && *home) return home;
  if (const char* appData = std::getenv("APPDATA"); appData && *appData) return std::filesystem::path(appData) / "dabackup";
  return std::filesystem::temp_directory_path() / "dabackup";
}

}  // namespace

std::filesystem::path HomeFolder() {
  std::lock_guard lock(HomeMutex());
  return Override().empty() ? FromEnvironment() : Override();
}

void SetHomeFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(HomeMutex());
  Override() = folder;
}

std::optional<std::string> EnsureHomeFolder() {
  std::error_code error;
  const std::filesystem::path folder = HomeFolder();
  std::filesystem::create_directories(folder, error);
  if (error) return "cannot create the home folder " + folder.string() + ": " + error.message();
  return std::nullopt;
}

}  // namespace dab
