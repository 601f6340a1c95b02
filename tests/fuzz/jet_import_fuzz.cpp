// The import of a catalogue written on Windows, on arbitrary bytes. The first byte chooses what
// the rest is: 0 a Jet file, migrated as the catalogue does it (read by libmdb in its bounded
// child, then imported); 1 the answer of that child, as its parent decodes it. Whatever the
// bytes, the migration either makes a sound catalogue and keeps the Jet file beside it, or
// refuses and leaves the file exactly as it was; the decoder either gives rows or refuses.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "catalogue/backup_catalogue_dao.h"
#include "catalogue/catalogue_rows_codec.h"
#include "catalogue/jet_catalogue_reader.h"
#include "catalogue/jet_migration.h"
#include "platform/files/pc_files.h"

using namespace dab;
using namespace dab::catalogue;

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "jet_import_fuzz: %s\n", what);
  std::abort();
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A folder of this process's own, emptied for every input and removed at the end.
struct ScratchFolder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("dabackup-jet-fuzz-" + std::to_string(getpid()));
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& Folder() {
  static const ScratchFolder folder;
  return folder.path;
}

void Migrate(std::string_view bytes) {
  std::filesystem::remove_all(Folder());
  std::filesystem::create_directories(Folder());
  const std::filesystem::path file = Folder() / "Phone.mdb";
  std::ofstream(file, std::ios::binary) << bytes;
  CBackupCatalogueDao dao(files::HostToPcPath(Folder()), u"Phone");
  // Tighter than a catalogue's own limits, so a spinning input costs a second, not five.
  process::Limits limits = JetReadLimits(bytes.size());
  limits.time = std::chrono::seconds(1);
  limits.memoryBytes = 128u << 20;
  bool migrated = false;
  try {
    MigrateJetCatalogue(dao, [&](const std::filesystem::path& jet) { return ReadJetCatalogue(jet, limits); });
    migrated = true;
  } catch (const XFileDetailsE&) {
  }
  if (migrated) {
    Require(dao.VerifyDatabase(), "a migrated catalogue does not verify");
    Require(ReadAll(Folder() / "Phone.jet.mdb") == bytes, "the Jet file was not kept as it was");
  } else {
    Require(ReadAll(file) == bytes, "a refused file was changed");
    Require(!std::filesystem::exists(Folder() / "Phone.jet.mdb"), "a refused migration left a file");
  }
}

void Decode(std::string_view bytes) {
  try {
    auto decoded = DecodeCatalogueRows(bytes);
    if (auto* rows = std::get_if<CatalogueRows>(&decoded)) {
      Require(DecodeCatalogueRows(EncodeCatalogueRows(*rows)).index() == 0, "decoded rows do not encode again");
    }
  } catch (const JetError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    Migrate(bytes);
  } else {
    Decode(bytes);
  }
  return 0;
}
