#pragma once
// The connection to one catalogue file, shared by all the stores of a catalogue. It opens the
// file at its first use (never creating it) and keeps it open until it goes away.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/sqlite/database.h"

namespace dab::catalogue {

// Journal and sync settings of the catalogue's connections. The write-ahead log with FULL sync: a
// commit is on stable storage when it returns, so that a power cut loses no record of a copy the
// run has made durable, and no note of a step it has begun (NORMAL would lose the last commits:
// the log would be in the file system's cache). A rollback journal costs three to seven times as
// much (bench/catalogue/README.md has the figures).
struct JournalSettings {
  const char* journalMode;  // "WAL", "DELETE", ...
  const char* synchronous;  // "NORMAL", "FULL", ...
};
inline constexpr JournalSettings kCatalogueJournal = {"WAL", "FULL"};
inline constexpr int kCatalogueBusyTimeoutMs = 5000;

// For measurements only: the settings connections opened from now on use.
void UseJournalSettings(JournalSettings settings);

// The host path of a catalogue's PC path; throws sqlite::Error when the PC path cannot be mapped.
std::filesystem::path CatalogueHostPath(const std::u16string& pcPath);

// Opens a catalogue's host file; the error of a file that cannot be opened names the file.
sqlite::Database OpenCatalogueDatabase(const std::filesystem::path& hostFile, sqlite::Database::OpenMode mode);
// Sets the catalogue's journal and sync settings on a connection.
void ConfigureCatalogueConnection(sqlite::Database& database);
// Opens a catalogue file; with `configure`, sets the catalogue's journal and sync settings.
std::unique_ptr<sqlite::Database> OpenCatalogueFile(const std::u16string& pcPath, sqlite::Database::OpenMode mode,
                                                bool configure = true);

class CatalogueConnection {
 public:
  // `configure` false opens the file as it is, changing nothing in it (to check a file that may
  // not be a catalogue).
  explicit CatalogueConnection(std::u16string pcPath, bool configure = true)
      : pcPath_(std::move(pcPath)), configure_(configure) {}

  const std::u16string& path() const { return pcPath_; }
  // The open database; opened here on first use. Throws sqlite::Error when it cannot be opened.
  sqlite::Database& Get();
  bool IsOpen() const { return db_ != nullptr; }

 private:
  std::u16string pcPath_;
  bool configure_;
  std::unique_ptr<sqlite::Database> db_;
};

}  // namespace dab::catalogue
