// The Windows build has no Jet reader (libmdb is not built for Windows): a catalogue file of the
// Jet format is recognised and refused with the reason, and left as it is.

#include "catalogue/jet_catalogue_reader.h"
#include "catalogue/jet_reader.h"

namespace dab::catalogue {
namespace {

constexpr const char* kNeedsLinux = "reading catalogues of the Jet format needs the Linux build";

}  // namespace

struct JetDatabase::Handle {};

JetDatabase::JetDatabase(const std::filesystem::path&) { throw JetError(kNeedsLinux); }
JetDatabase::~JetDatabase() = default;
std::vector<std::string> JetDatabase::TableNames() { throw JetError(kNeedsLinux); }
std::vector<JetRow> JetDatabase::ReadTable(const std::string&, const std::vector<std::string>&) {
  throw JetError(kNeedsLinux);
}
std::int32_t JetDatabase::LastAutoNumber(const std::string&) { throw JetError(kNeedsLinux); }

process::Limits JetReadLimits(std::uintmax_t) { return {}; }
CatalogueRows ReadJetCatalogue(const std::filesystem::path&) { throw JetError(kNeedsLinux); }
CatalogueRows ReadJetCatalogue(const std::filesystem::path&, const process::Limits&) { throw JetError(kNeedsLinux); }

}  // namespace dab::catalogue
