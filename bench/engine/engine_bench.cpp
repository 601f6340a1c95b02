// ScanDevice against the folder handset, with a PC copy that is complete and unchanged, so that
// the scan finds nothing to do and its cost is the listing and the comparison alone.
//
// The generated handset has three drives:
//   C  100,000 files: 800 folders of 100 files, and one folder of 20,000
//   D  one folder of 20,000 files
//   E  one folder of 40,000 files (D doubled)
// Each benchmark reports entries (files and folders of the listing) per second.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/session/simple_backup_process.h"
#include "handset/class_registration.h"
#include "handset/host_time.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"
#include "test_support/temp_home.h"

namespace {

using namespace dab;

constexpr int kSpreadFolders = 800;
constexpr int kFilesPerSpreadFolder = 100;
constexpr int kLargeFolder = 20000;

class GeneratedHandset {
 public:
  GeneratedHandset() {
    handset_ = home_.root() / "handset";
    data_ = home_.root() / "data";
    const FILETIME modified = []() {
      SYSTEMTIME st{2024, 3, 0, 15, 10, 30, 20, 0};
      FILETIME ft;
      time::SystemTimeToFileTime(st, &ft);
      return ft;
    }();
    time_ = handset::FromFileTime(modified);
    WriteText(handset_ / "handset.ini", "[drive D]\nvolume = Large\n[drive E]\nvolume = Larger\n");
    for (int f = 0; f < kSpreadFolders; ++f)
      Files("C/spread/f" + std::to_string(f), "Internal/spread/f" + std::to_string(f), kFilesPerSpreadFolder);
    Files("C/large", "Internal/large", kLargeFolder);
    Files("D/large", "Large/large", kLargeFolder);
    Files("E/large", "Larger/large", 2 * kLargeFolder);

    reg::UniqueKey key;
    reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser", key.Put());
    reg::SetStringValue(key.Get(), u"DataPath", files::HostToPcPath(data_));
    registration_ = handset::RegisterFolderHandsetClasses(handset_, handset::FaultPlan{});
  }

  bool ok() const { return SUCCEEDED(registration_.status()); }
  const std::string& error() const { return registration_.error(); }

 private:
  static void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // `count` empty files in a handset folder, and the same files in its PC copy, all with one time.
  void Files(const std::string& handsetFolder, const std::string& pcFolder, int count) {
    const std::filesystem::path h = handset_ / handsetFolder;
    const std::filesystem::path p = data_ / "Backup" / pcFolder;
    std::filesystem::create_directories(h);
    std::filesystem::create_directories(p);
    for (int i = 0; i < count; ++i) {
      const std::string name = "file" + std::to_string(i) + ".dat";
      for (const auto& path : {h / name, p / name}) {
        std::ofstream{path};
        std::filesystem::last_write_time(path, time_);
      }
    }
  }

  test::TempHome home_;
  std::filesystem::path handset_;
  std::filesystem::path data_;
  std::filesystem::file_time_type time_;
  handset::HandsetRegistration registration_;
};

GeneratedHandset& Handset() {
  static GeneratedHandset handset;
  return handset;
}

void ScanDrive(benchmark::State& state, const char16_t* drive, std::int64_t entries) {
  if (!Handset().ok()) {
    state.SkipWithError(("the handset cannot be used: " + Handset().error()).c_str());
    return;
  }
  auto engine = ComPtr<ISimpleBackupProcess>::Adopt(engine::CreateEngine());
  LONG result = 0;
  engine->Connect(&result, nullptr);
  if (result != 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  for (auto _ : state) {
    engine->ScanDevice(&result, drive);
    const engine::EngineState* scanned = engine::EngineStateOf(engine.Get());
    if (result != 0 || !scanned->CopyList.empty() || !scanned->ArchiveList.empty()) {
      state.SkipWithError("the PC copy is not complete and unchanged");
      break;
    }
    engine->ClearSession();
  }
  state.SetItemsProcessed(state.iterations() * entries);
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_ScanDevice100000Files(benchmark::State& state) {
  ScanDrive(state, u"C", kSpreadFolders * (kFilesPerSpreadFolder + 1) + 1 + kLargeFolder + 1);
}
void BM_ScanLargeFolder20000(benchmark::State& state) { ScanDrive(state, u"D", kLargeFolder + 1); }
void BM_ScanLargeFolder40000(benchmark::State& state) { ScanDrive(state, u"E", 2 * kLargeFolder + 1); }

BENCHMARK(BM_ScanDevice100000Files)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ScanLargeFolder20000)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ScanLargeFolder40000)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

BENCHMARK_MAIN();
