/*
 * Recognises a Jet file by its first 19 bytes and replaces it with a new SQLite catalogue holding
 * its rows. MigrateJetCatalogue reads all rows into memory before it changes anything on disk,
 * then moves the Jet file aside, creates the catalogue at the freed path and imports in one
 * transaction. A failure before the move is simply thrown; one caught after it first removes the
 * new file and moves the Jet file back.
 */
#include "catalogue/jet_migration.h"

#include <array>
#include <optional>
#include <cstring>
#include <span>

#include "catalogue/backup_catalogue_dao.h"
#include "catalogue/catalogue_connection.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/sqlite/transaction.h"

namespace dab::catalogue {
namespace {

// A Jet database starts with a 4-byte page signature and "Standard Jet DB".
constexpr std::array<std::uint8_t, 4> kJetSignature = {0x00, 0x01, 0x00, 0x00};
constexpr std::string_view kJetFormatId = "Standard Jet DB";

}  // namespace

// False also covers a file that cannot be opened or read, or that is shorter than the header, so
// it does not prove that the file has another format.
bool IsJetDatabase(const std::u16string& pcPath) {
  files::File file;
  if (files::File::OpenExisting(pcPath, &file) != ERROR_SUCCESS) return false;
  std::array<std::uint8_t, 4 + kJetFormatId.size()> header{};
  std::size_t read = 0;
  if (file.Read(header, &read) != ERROR_SUCCESS || read != header.size()) return false;
  return std::memcmp(header.data(), kJetSignature.data(), kJetSignature.size()) == 0 &&
         std::memcmp(header.data() + kJetSignature.size(), kJetFormatId.data(), kJetFormatId.size()) == 0;
}

std::u16string JetBackupPath(const std::u16string& cataloguePath) {
  constexpr std::u16string_view kExtension = u".mdb";
  std::u16string base = cataloguePath;
  // The comparison is case-sensitive: "a.mdb" gives "a.jet.mdb", while "a.MDB" gives
  // "a.MDB.jet.mdb".
  if (base.size() >= kExtension.size() && base.compare(base.size() - kExtension.size(), kExtension.size(), kExtension) == 0) {
    base.resize(base.size() - kExtension.size());
  }
  return base + u".jet.mdb";
}

std::string DescribeRefusedJetFile(std::string_view why) {
  return "the file is a Jet database (as catalogues written on Windows are) that cannot be read as a catalogue: " +
         std::string(why) + "; it was left as it is: repair it, or move it away to start a new catalogue";
}

void MigrateJetCatalogue(CBackupCatalogueDao& database, const JetCatalogueReader& read) {
  const std::u16string& path = database.Path();
  // Two wordings for two stages: this one is for a Jet file whose rows could not be read, refuse
  // for rows that were read but could not be brought over.
  const auto unreadable = [&](const std::string& why) {
    return XFileDetailsE(XFD_CREATE_DATABASE, text::FromUtf8(DescribeRefusedJetFile(why)), path);
  };
  const auto refuse = [&](const std::string& why) {
    return XFileDetailsE(XFD_CREATE_DATABASE,
                         text::FromUtf8("the file is a catalogue written on Windows (a Jet database) that cannot be "
                                        "migrated: " + why + "; it was left as it is"),
                         path);
  };
  CatalogueRows rows;
  try {
    const std::filesystem::path host = CatalogueHostPath(path);
    rows = read ? read(host) : ReadJetCatalogue(host);
  } catch (const JetError& error) {
    throw unreadable(error.what());
  } catch (const sqlite::Error& error) {
    throw unreadable(error.what());
  }
  const std::u16string kept = JetBackupPath(path);
  DWORD attributes = 0;
  // The move below replaces its target, so an existing file of that name must stop the migration
  // before anything is moved.
  if (files::GetFileAttributes(kept, &attributes) == ERROR_SUCCESS) {
    throw refuse("the file " + text::ToUtf8Lossy(kept) + " it would be kept as already exists");
  }
  if (const DWORD rc = files::MoveFileReplace(path, kept); rc != ERROR_SUCCESS) {
    throw refuse("it cannot be renamed to " + text::ToUtf8Lossy(kept) + " (error " + std::to_string(rc) + ")");
  }
  // Holds the error until the undo below has run. The transaction and the connection are local to
  // the try block and destroyed by then, so they no longer hold the new file open when it is
  // deleted.
  std::optional<XFileDetailsE> failure;
  try {
    database.CreateDatabase();
    auto connection = OpenCatalogueFile(path, sqlite::Database::OpenMode::ReadWrite);
    sqlite::Transaction transaction(*connection);
    // A Jet catalogue may hold two records of one copy: the key is made unique once the rows
    // are in (the second of two is then dropped, when the catalogue is opened).
    connection->Exec("DROP INDEX TFileDetails_Key");
    // The plain index covers the four columns that FindDetailsIfAny searches by, so lookups stay
    // indexed while duplicate keys are let in.
    connection->Exec("CREATE INDEX TFileDetails_Key ON TFileDetails (DriveID, FilePath, Filename, ArchiveLevel)");
    ImportCatalogueRows(*connection, rows);
    transaction.Commit();
  } catch (const XFileDetailsE& error) {
    failure = refuse(error.Describe());
  } catch (const sqlite::Error& error) {
    failure = refuse(std::string("its rows do not fit the catalogue: ") + error.what());
  }
  if (failure) {
    // Whatever was made in its place goes, and the Jet file gets its name back.
    try {
      database.DeleteDatabaseFile();
    } catch (const XFileDetailsE&) {
      // The rename below replaces it.
    }
    files::MoveFileReplace(kept, path);
    throw *failure;
  }
}

}  // namespace dab::catalogue
