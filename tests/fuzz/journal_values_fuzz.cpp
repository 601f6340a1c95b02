// The recovery journal's values as the replay reads them, on arbitrary registry data: entries
// Recovery000 to Recovery002 whose values (Action, PCPath, OldPCPath, EPOCPath, FileType) have
// any type and any bytes, or are missing. The replay ends, hands the catalogue texts of at most
// 260 units, and leaves the entries it kept numbered from 000 without gaps.
//
// Input: per entry a byte of which values exist, then per value that exists its type byte, a
// byte of length and that many bytes; last a byte whose bits say which catalogue calls are
// refused. The registry lives in a home of its own below the temporary folder.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/fixtures/fake_catalogue.h"
#include "engine/records/recovery_journal.h"
#include "engine/settings/settings.h"
#include "platform/registry/registry.h"

using namespace dab;
using namespace dab::engine;

namespace {

namespace fs = std::filesystem;

constexpr char16_t kDevice[] = u"Fuzz";
constexpr const char16_t* kValues[] = {u"Action", u"PCPath", u"OldPCPath", u"EPOCPath", u"FileType"};
constexpr LONG kEntries = 3;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "journal_values_fuzz: %s\n", what);
  std::abort();
}

// The registry in a home of its own, made before its first use.
struct Home {
  fs::path root;
  Home() {
    root = fs::temp_directory_path() / ("dab-fuzz-journal-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    ::setenv("DABACKUP_HOME", root.c_str(), 1);
  }
  ~Home() {
    reg::CloseRegistry();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Home home;
  std::size_t at = 0;
  auto byte = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };

  const std::u16string backupKey = BackupSettingsKeyPath(kDevice);
  for (LONG index = 0; index < kEntries && at < size; ++index) {
    reg::UniqueKey key;
    Require(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, backupKey + u"\\" + RecoveryKeyName(index), key.Put()) == 0,
            "an entry's key is made");
    const std::uint8_t present = byte();
    for (std::size_t v = 0; v < std::size(kValues); ++v) {
      if ((present & (1u << v)) == 0) continue;
      const DWORD type = byte() % 5;  // none, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD
      std::vector<BYTE> bytes;
      for (std::size_t n = byte() * 3u; n > 0 && at < size; --n) bytes.push_back(byte());
      reg::RegSetValueEx(key.Get(), kValues[v], type, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
  }
  const std::uint8_t refusals = byte();

  test::FakeCatalogue catalogue;
  catalogue.state = RecordState::kMatchesCopy;  // every record is there: a refusal is a refusal
  std::size_t call = 0;
  LONG refused = 0;
  catalogue.refuse = [&](const test::CatalogueCall&) {
    const bool no = (refusals >> (call++ % 8)) & 1;
    refused += no ? 1 : 0;
    return no;
  };
  const RecoveryJournal journal(kDevice);
  RecoveryEntry entry;
  bool before[kEntries] = {};
  for (LONG index = 0; index < kEntries; ++index) before[index] = journal.ReadRecoveryEntry(index, &entry);
  LONG run = 0;  // the replay takes the entries up to the first index without one
  while (run < kEntries && before[run]) ++run;
  journal.ReplayRecoveryJournal(catalogue);

  for (const test::CatalogueCall& made : catalogue.calls) {
    for (const std::u16string* text : {&made.path, &made.other, &made.fileType}) {
      Require(text->size() <= 260, "a journal text is longer than 260 units");
      Require(text->find(u'\0') == std::u16string::npos, "a journal text holds a NUL");
    }
  }
  LONG kept = 0;
  while (kept < run && journal.ReadRecoveryEntry(kept, &entry)) ++kept;
  Require(kept == refused, "an entry the catalogue refused was lost, or one it took was kept");
  for (LONG index = kept; index < run; ++index)
    Require(!journal.ReadRecoveryEntry(index, &entry), "the kept entries have a gap");
  for (LONG index = run + 1; index < kEntries; ++index)
    Require(journal.ReadRecoveryEntry(index, &entry) == before[index], "an entry after the first gap was touched");

  // The next input starts from an empty journal.
  reg::RegDeleteTree(reg::HKEY_CURRENT_USER, backupKey);
  return 0;
}
