// The catalogue operations of a backup run (AddFileRecord, MoveFileRecord, RemoveFileRecord, and
// a fetched file's pending change with its record) over catalogues of 10,000 and 100,000 records, under each journal and sync setting: the cost
// of one operation must not grow with the table.
//
//   catalogue_bench [--bench-dir=FOLDER] [benchmark options]
// FOLDER (default: the system's temporary folder) should be on the disk the catalogues live on:
// sync costs depend on it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/backup_catalogue.h"
#include "catalogue/backup_catalogue_dao.h"
#include "catalogue/catalogue_connection.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/registry/home.h"
#include "platform/registry/registry.h"
#include "platform/sqlite/transaction.h"

namespace {

namespace fs = std::filesystem;
using namespace dab;
using catalogue::CBackupCatalogue;

constexpr char16_t kDevice[] = u"Phone";
constexpr char16_t kFolder[] = u"D:\\Data\\backup";
constexpr int kFolders = 500;

fs::path benchRoot;

std::u16string FileName(int i) { return text::U16("file" + std::to_string(i) + ".dat"); }
std::u16string FolderPath(int i) { return text::U16("Documents\\Folder" + std::to_string(i % kFolders)); }
std::u16string CopyPath(const char16_t* level, int i) {
  return std::u16string(u"D:\\Data\\") + level + u"\\Internal\\" + FolderPath(i) + u"\\" + FileName(i);
}
std::u16string HandsetPath(int i) { return u"C:\\" + FolderPath(i) + u"\\" + FileName(i); }
const char16_t* FileType(int i) {
  static const char16_t* types[] = {u"EPOC32.Text", u"EPOC32.App", u"EPOC32.Sheet", u"EPOC32.Data", u"EPOC32.Pic"};
  return types[i % 5];
}

// A home with D: mapped to the bench folder and the device's DataPath D:\Data.
void PrepareHome() {
  fs::create_directories(benchRoot / "home");
  fs::create_directories(benchRoot / "D" / "Data" / "backup");
  SetHomeFolder(benchRoot / "home");
  reg::UseRegistryFile(benchRoot / "home" / "registry.db");
  files::SetDriveMapping(u'D', benchRoot / "D");
  reg::UniqueKey key;
  reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, std::u16string(u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\") + kDevice,
                      key.Put());
  reg::SetStringValue(key.Get(), u"DataPath", u"D:\\Data");
}

fs::path CatalogueHost() { return benchRoot / "D" / "Data" / "backup" / "Phone.mdb"; }

// A catalogue of `records` level-0 records, made once per size in one transaction and kept as a
// template that every run copies.
fs::path TemplateOf(int records) {
  static std::map<int, fs::path> made;
  if (auto found = made.find(records); found != made.end()) return found->second;
  fs::remove(CatalogueHost());
  {
    catalogue::CBackupCatalogueDao dao(kFolder, kDevice);
    dao.CreateDatabase();
    dao.CreateStores();
    dao.AddFile({u"x", u"x", u"x", u"x", u"x"}, 0, u'C', 0, 0.0, 0, u"v");  // opens the connection
    dao.RemoveFileById(1);
    sqlite::Transaction all(dao.Connection()->Get());
    for (int i = 0; i < records; ++i) {
      dao.AddFile({FileName(i), u"D:\\Data", u"Internal", FolderPath(i), FileType(i)}, 0, u'C', 1000 + i, 45000.5, i,
                  u"1.00(100)");
    }
    all.Commit();
  }
  const fs::path copy = benchRoot / ("template-" + std::to_string(records) + ".mdb");
  fs::copy_file(CatalogueHost(), copy, fs::copy_options::overwrite_existing);
  made[records] = copy;
  return copy;
}

// A fresh copy of the template, opened as the engine opens it.
std::unique_ptr<CBackupCatalogue> OpenCopy(int records, catalogue::JournalSettings settings) {
  const fs::path source = TemplateOf(records);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(CatalogueHost().string() + suffix);
  fs::copy_file(source, CatalogueHost());
  catalogue::UseJournalSettings(settings);
  auto opened = std::make_unique<CBackupCatalogue>();
  if (!opened->OpenCatalogue(kFolder, kDevice)) {
    std::fprintf(stderr, "cannot open the catalogue: %s\n", opened->LastFailure().c_str());
    std::exit(1);
  }
  return opened;
}

void Report(benchmark::State& state) {
  state.counters["ops/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void AddFileRecord(benchmark::State& state, int records, catalogue::JournalSettings settings) {
  auto opened = OpenCopy(records, settings);
  int next = records;
  for (auto _ : state) {
    const int i = next++;
    if (!opened->AddFileRecord(CopyPath(u"Backup", i), HandsetPath(i), kDevice, FileType(i), i, u"1.00(100)")) {
      state.SkipWithError(opened->LastFailure().c_str());
      break;
    }
  }
  Report(state);
}

void MoveFileRecord(benchmark::State& state, int records, catalogue::JournalSettings settings) {
  auto opened = OpenCopy(records, settings);
  int k = 0;
  for (auto _ : state) {
    // Every record moves one level up; after a whole pass the next pass starts at the new level.
    const int i = (k * 7919) % records;  // spread over the table
    const int pass = k / records;
    ++k;
    const std::u16string from = pass == 0 ? u"Backup" : u"Archive" + text::FormatDecimal(pass);
    const std::u16string to = u"Archive" + text::FormatDecimal(pass + 1);
    if (!opened->MoveFileRecord(kDevice, CopyPath(from.c_str(), i), CopyPath(to.c_str(), i))) {
      state.SkipWithError(opened->LastFailure().c_str());
      break;
    }
  }
  Report(state);
}

void RemoveFileRecord(benchmark::State& state, int records, catalogue::JournalSettings settings) {
  auto opened = OpenCopy(records, settings);
  int k = 0;
  for (auto _ : state) {
    const int i = (k++ * 7919) % records;
    if (!opened->RemoveFileRecord(kDevice, CopyPath(u"Backup", i))) {
      state.SkipWithError(opened->LastFailure().c_str());
      break;
    }
    // The table keeps its size: the record comes back outside the measured time.
    state.PauseTiming();
    opened->AddFileRecord(CopyPath(u"Backup", i), HandsetPath(i), kDevice, FileType(i), i, u"1.00(100)");
    state.ResumeTiming();
  }
  Report(state);
}

// The operations of one fetched reply kept together: a reply of the run's fetch carries up to
// 40,934 bytes, so some 16 files of a few KB each.
constexpr int kGroupSize = 16;

// Every kGroupSize operations between BeginGroup and CommitGroup; the group's commit is counted.
template <typename Operation>
void Grouped(benchmark::State& state, CBackupCatalogue& opened, Operation&& operation) {
  int inGroup = 0;
  for (auto _ : state) {
    if (inGroup == 0 && !opened.BeginGroup()) {
      state.SkipWithError(opened.LastFailure().c_str());
      break;
    }
    if (!operation()) {
      state.SkipWithError(opened.LastFailure().c_str());
      break;
    }
    if (++inGroup == kGroupSize) {
      inGroup = 0;
      if (!opened.CommitGroup()) {
        state.SkipWithError(opened.LastFailure().c_str());
        break;
      }
    }
  }
  if (inGroup > 0) opened.CommitGroup();
  Report(state);
}

void AddFileRecordGrouped(benchmark::State& state, int records, catalogue::JournalSettings settings) {
  auto opened = OpenCopy(records, settings);
  int next = records;
  Grouped(state, *opened, [&] {
    const int i = next++;
    return opened->AddFileRecord(CopyPath(u"Backup", i), HandsetPath(i), kDevice, FileType(i), i, u"1.00(100)");
  });
}

// As the fetch records a file it has just written: the copy's size and time come from the file
// it wrote, not from opening the copy again.
void AddFileRecordOfWrittenCopyGrouped(benchmark::State& state, int records, catalogue::JournalSettings settings) {
  auto opened = OpenCopy(records, settings);
  int next = records;
  Grouped(state, *opened, [&] {
    const int i = next++;
    const CBackupCatalogue::CopyOnDisk copy{static_cast<std::uint64_t>(1000 + i),
                                            time::FromTicks(130'000'000'000'000'000ull + 10'000'000ull * i)};
    return opened->AddFileRecord(CopyPath(u"Backup", i), HandsetPath(i), kDevice, FileType(i), i, u"1.00(100)",
                                 copy);
  });
}

// As a reply of the run's fetch is recorded: its files come folder by folder (the handset lists
// and the run fetches a folder's files in a row), their records grouped as one reply's, the
// copy's facts from the file just written. New folders of 100 files each, below the template's.
void FetchedReplyRecordsGrouped(benchmark::State& state, int records, catalogue::JournalSettings settings) {
  auto opened = OpenCopy(records, settings);
  int next = 0;
  Grouped(state, *opened, [&] {
    const int i = next++;
    const std::u16string folder = u"Fetched\\Folder" + text::FormatDecimal(i / 100);
    const std::u16string name = FileName(i);
    const CBackupCatalogue::CopyOnDisk copy{static_cast<std::uint64_t>(1000 + i),
                                            time::FromTicks(130'000'000'000'000'000ull + 10'000'000ull * i)};
    return opened->AddFileRecord(u"D:\\Data\\Backup\\Internal\\" + folder + u"\\" + name,
                                 u"C:\\" + folder + u"\\" + name, kDevice, FileType(i), i, u"1.00(100)", copy);
  });
}

// The whole of what the run's fetch does in the catalogue for a reply's files: the pending
// changes of a request's files noted in one group (committed before the request goes), then the
// reply's group, in which each file's record and the clearing of its change are a group of their
// own. The copies' facts come from the files just written, as in FetchedReplyRecordsGrouped.
void FetchedReplyWithChangesGrouped(benchmark::State& state, int records, catalogue::JournalSettings settings) {
  auto opened = OpenCopy(records, settings);
  int next = 0;
  std::vector<LONG> changes;
  const auto pcPathOf = [](int i) {
    return u"D:\\Data\\Backup\\Internal\\Fetched\\Folder" + text::FormatDecimal(i / 100) + u"\\" + FileName(i);
  };
  const auto handsetPathOf = [](int i) {
    return u"C:\\Fetched\\Folder" + text::FormatDecimal(i / 100) + u"\\" + FileName(i);
  };
  for (auto _ : state) {
    const int i = next++;
    if (i % kGroupSize == 0) {  // a new request, then its reply
      bool noted = opened->BeginGroup();
      changes.clear();
      for (int k = i; noted && k < i + kGroupSize; ++k) {
        catalogue::PendingChange change;
        change.action = 1;
        change.pcPath = pcPathOf(k);
        change.handsetPath = handsetPathOf(k);
        change.fileType = FileType(k);
        change.fileTime = 130'000'000'000'000'000;
        const LONG id = opened->NotePendingChange(change);
        noted = id != 0;
        changes.push_back(id);
      }
      if (!noted || !opened->CommitGroup() || !opened->BeginGroup()) {
        state.SkipWithError(opened->LastFailure().c_str());
        break;
      }
    }
    const CBackupCatalogue::CopyOnDisk copy{static_cast<std::uint64_t>(1000 + i),
                                            time::FromTicks(130'000'000'000'000'000ull + 10'000'000ull * i)};
    const bool recorded = opened->BeginGroup() &&
                          opened->AddFileRecord(pcPathOf(i), handsetPathOf(i), kDevice, FileType(i), i, u"1.00(100)",
                                                copy) &&
                          opened->ClearPendingChange(changes[i % kGroupSize]) && opened->CommitGroup();
    if (!recorded || (i % kGroupSize == kGroupSize - 1 && !opened->CommitGroup())) {
      state.SkipWithError(opened->LastFailure().c_str());
      break;
    }
  }
  if (next % kGroupSize != 0) opened->CommitGroup();
  Report(state);
}

// Copies that have a record recorded again, as a later run records the files that changed on
// the handset: folder by folder, the copy's facts from the file just written, grouped as a
// reply's. Each replaces its record (the same texts, a new checksum).
void RecordAgainGrouped(benchmark::State& state, int records, catalogue::JournalSettings settings) {
  auto opened = OpenCopy(records, settings);
  const int perFolder = records / kFolders;
  int k = 0;
  Grouped(state, *opened, [&] {
    const int folder = (k / perFolder) % kFolders;
    const int i = (k % perFolder) * kFolders + folder;
    ++k;
    const CBackupCatalogue::CopyOnDisk copy{static_cast<std::uint64_t>(2000 + i),
                                            time::FromTicks(131'000'000'000'000'000ull + 10'000'000ull * i)};
    return opened->AddFileRecord(CopyPath(u"Backup", i), HandsetPath(i), kDevice, FileType(i), k, u"1.00(100)", copy);
  });
}

void MoveFileRecordGrouped(benchmark::State& state, int records, catalogue::JournalSettings settings) {
  auto opened = OpenCopy(records, settings);
  int k = 0;
  Grouped(state, *opened, [&] {
    const int i = (k * 7919) % records;
    const int pass = k / records;
    ++k;
    const std::u16string from = pass == 0 ? u"Backup" : u"Archive" + text::FormatDecimal(pass);
    const std::u16string to = u"Archive" + text::FormatDecimal(pass + 1);
    return opened->MoveFileRecord(kDevice, CopyPath(from.c_str(), i), CopyPath(to.c_str(), i));
  });
}

// Records moved one level up in the order of the table, folder by folder, as the moves of a
// folder's copies come in a run (a journal's replay of a fetch, a shift of one folder's files).
void MoveFileRecordGroupedInOrder(benchmark::State& state, int records, catalogue::JournalSettings settings) {
  auto opened = OpenCopy(records, settings);
  int k = 0;
  Grouped(state, *opened, [&] {
    const int i = k % records;
    const int pass = k / records;
    ++k;
    const std::u16string from = pass == 0 ? u"Backup" : u"Archive" + text::FormatDecimal(pass);
    const std::u16string to = u"Archive" + text::FormatDecimal(pass + 1);
    return opened->MoveFileRecord(kDevice, CopyPath(from.c_str(), i), CopyPath(to.c_str(), i));
  });
}

// A fetched file as the run records it: its pending change noted before the file is put in place,
// then its record added and the change cleared in one group.
void FetchedFileRecord(benchmark::State& state, int records, catalogue::JournalSettings settings) {
  auto opened = OpenCopy(records, settings);
  int next = records;
  for (auto _ : state) {
    const int i = next++;
    catalogue::PendingChange change;
    change.action = 1;
    change.pcPath = CopyPath(u"Backup", i);
    change.handsetPath = HandsetPath(i);
    change.fileType = FileType(i);
    change.versionText = u"1.00(100)";
    change.fileSize = 1000;
    change.fileTime = 130000000000000000;
    change.checksum = i;
    const LONG id = opened->NotePendingChange(change);
    const bool grouped = id != 0 && opened->BeginGroup();
    const bool added =
        grouped && opened->AddFileRecord(change.pcPath, change.handsetPath, kDevice, change.fileType, i, u"1.00(100)");
    if (!added || !opened->ClearPendingChange(id) || !opened->CommitGroup()) {
      state.SkipWithError(opened->LastFailure().c_str());
      break;
    }
  }
  Report(state);
}

struct NamedSettings {
  const char* name;
  catalogue::JournalSettings settings;
};

}  // namespace

int main(int argc, char** argv) {
  benchRoot = fs::temp_directory_path();
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--bench-dir=", 0) == 0) {
      benchRoot = arg.substr(12);
    } else {
      args.push_back(argv[i]);
    }
  }
  benchRoot /= "catalogue-bench-" + std::to_string(getpid());
  PrepareHome();

  const NamedSettings settings[] = {
      {"WAL-NORMAL", catalogue::kCatalogueJournal},
      {"WAL-FULL", {"WAL", "FULL"}},
      {"DELETE-FULL", {"DELETE", "FULL"}},
      {"DELETE-NORMAL", {"DELETE", "NORMAL"}},
  };
  for (const NamedSettings& s : settings) {
    for (int records : {10'000, 100'000}) {
      const std::string suffix = std::string("/") + s.name + "/" + std::to_string(records);
      benchmark::RegisterBenchmark(("AddFileRecord" + suffix).c_str(), AddFileRecord, records, s.settings)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("MoveFileRecord" + suffix).c_str(), MoveFileRecord, records, s.settings)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("RemoveFileRecord" + suffix).c_str(), RemoveFileRecord, records, s.settings)
          ->Unit(benchmark::kMicrosecond);
      if (std::string_view(s.settings.journalMode) == catalogue::kCatalogueJournal.journalMode &&
          std::string_view(s.settings.synchronous) == catalogue::kCatalogueJournal.synchronous) {
        benchmark::RegisterBenchmark(("AddFileRecordGrouped" + suffix).c_str(), AddFileRecordGrouped, records,
                                     s.settings)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("AddFileRecordOfWrittenCopyGrouped" + suffix).c_str(),
                                     AddFileRecordOfWrittenCopyGrouped, records, s.settings)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("FetchedReplyRecordsGrouped" + suffix).c_str(), FetchedReplyRecordsGrouped,
                                     records, s.settings)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("FetchedReplyWithChangesGrouped" + suffix).c_str(),
                                     FetchedReplyWithChangesGrouped, records, s.settings)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("RecordAgainGrouped" + suffix).c_str(), RecordAgainGrouped, records,
                                     s.settings)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("MoveFileRecordGrouped" + suffix).c_str(), MoveFileRecordGrouped, records,
                                     s.settings)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("MoveFileRecordGroupedInOrder" + suffix).c_str(), MoveFileRecordGroupedInOrder,
                                     records, s.settings)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("FetchedFileRecord" + suffix).c_str(), FetchedFileRecord, records, s.settings)
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  reg::CloseRegistry();
  std::error_code ignored;
  fs::remove_all(benchRoot, ignored);
  return 0;
}
