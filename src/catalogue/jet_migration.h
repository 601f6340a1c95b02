#pragma once
// Catalogues written on Windows are Jet 3 (Access 97) databases. They are recognised by their
// header and migrated: the Jet file is renamed to <name>.jet.mdb beside the catalogue, a new
// catalogue is created in its place and the rows of the six tables are copied over, keeping
// their IDs, counts and values.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "catalogue/catalogue_import.h"
#include "catalogue/jet_catalogue_reader.h"

namespace dab::catalogue {

class CBackupCatalogueDao;

// True when the file at the PC path starts with a Jet database header.
bool IsJetDatabase(const std::u16string& pcPath);
// The name the Jet file is kept under: "<name>.jet.mdb" for "<name>.mdb".
std::u16string JetBackupPath(const std::u16string& cataloguePath);
// Reads the rows of a Jet catalogue (empty: the bounded ReadJetCatalogue; tests give their own).
using JetCatalogueReader = std::function<CatalogueRows(const std::filesystem::path& jetFile)>;

// Migrates the Jet catalogue at the database's path. Throws XFileDetailsE (XFD_CREATE_DATABASE)
// and leaves the Jet file where it was, and no other file, when the migration cannot be done.
void MigrateJetCatalogue(CBackupCatalogueDao& database, const JetCatalogueReader& read = {});

// Why a Jet file is refused, for people: what is wrong with it and that it was left as it is.
std::string DescribeRefusedJetFile(std::string_view why);

}  // namespace dab::catalogue
