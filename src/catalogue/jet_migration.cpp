#include "catalogue/jet_migration.h"

#include <array>
#include <cstring>
#include <span>

#include "catalogue/backup_catalogue_dao.h"
#include "platform/files/pc_files.h"

namespace dab::catalogue {
namespace {

// A Jet database starts with a 4-byte page signature and "Standard Jet DB".
constexpr std::array<std::uint8_t, 4> kJetSignature = {0x00, 0x01, 0x00, 0x00};
constexpr std::string_view kJetFormatId = "Standard Jet DB";

}  // namespace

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
  if (base.size() >= kExtension.size() && base.compare(base.size() - kExtension.size(), kExtension.size(), kExtension) == 0) {
    base.resize(base.size() - kExtension.size());
  }
  return base + u".jet.mdb";
}

void MigrateJetCatalogue(CBackupCatalogueDao& database) {
  throw XFileDetailsE(XFD_CREATE_DATABASE,
                      u"the file is a catalogue written on Windows (a Jet database) and this build cannot migrate it",
                      database.Path());
}

}  // namespace dab::catalogue
