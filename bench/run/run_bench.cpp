// A whole backup through the engine's interface against the folder handset.
//
// The generated handset (drive C) holds 10,000 small files (100 folders of 100 files of 1 to 4 KB)
// and three files of 50 MB, all of random bytes; replies go uncompressed (random bytes do not
// compress, so the handset's zlib would only add its own cost). Two benchmarks:
//   FullBackup       a first backup into an empty data folder: scan and run
//   UnchangedBackup  the next backup with nothing changed: scan and run
// Each reports files and bytes per second, and `vs_cp_a`: its time divided by the time of
// `cp -a` of the handset's tree to a fresh folder on the same disk, measured in the same
// iteration.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/session/simple_backup_process.h"
#include "handset/class_registration.h"
#include "platform/com/com_runtime.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"
#include "test_support/temp_home.h"

namespace {

using namespace dab;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kLargeFiles = 3;
constexpr std::size_t kLargeSize = 50u << 20;

class GeneratedHandset {
 public:
  GeneratedHandset() {
    handset_ = home_.root() / "handset";
    data_ = home_.root() / "data";
    std::mt19937_64 random(42);
    auto bytes = [&](std::size_t size) {
      std::string out(size, '\0');
      for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t r = random();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j) out[i + j] = static_cast<char>(r >> (8 * j));
      }
      return out;
    };
    Write(handset_ / "handset.ini", "[handset]\ncompression = off\n");
    for (int f = 0; f < kFolders; ++f) {
      for (int i = 0; i < kFilesPerFolder; ++i) {
        const std::string content = bytes(1024 + static_cast<std::size_t>(random() % 3072));
        Write(handset_ / "C" / "docs" / std::string("f").append(std::to_string(f)) /
                  std::string("file").append(std::to_string(i)).append(".txt"),
              content);
        bytes_ += content.size();
      }
    }
    for (int i = 0; i < kLargeFiles; ++i) {
      Write(handset_ / "C" / "media" / ("large" + std::to_string(i) + ".bin"), bytes(kLargeSize));
      bytes_ += kLargeSize;
    }
    CoInitialize(nullptr);
    reg::UniqueKey key;
    reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser", key.Put());
    reg::SetStringValue(key.Get(), u"DataPath", files::HostToPcPath(data_));
    registration_ = handset::RegisterFolderHandsetClasses(handset_, handset::FaultPlan{});
  }

  bool ok() const { return SUCCEEDED(registration_.status()); }
  const std::string& error() const { return registration_.error(); }
  std::int64_t Files() const { return kFolders * kFilesPerFolder + kLargeFiles; }
  std::int64_t Bytes() const { return static_cast<std::int64_t>(bytes_); }

  void EmptyDataFolder() const {
    RemoveAll(data_);
    fs::create_directories(data_);
  }

  // Connect, scan drive C, run; the run's result (the scan's when it fails).
  LONG Backup() const {
    auto engine = ComPtr<ISimpleBackupProcess>::Adopt(engine::CreateEngine());
    LONG result = 0;
    engine->Connect(&result, nullptr);
    if (result == 0) engine->ScanDevice(&result, u"C");
    if (result == 0) engine->RunBackup(&result);
    engine->ClearSession();
    return result;
  }

  // Seconds that `cp -a` takes to copy the handset's tree to a fresh folder beside it.
  double CopyWithCp() const {
    const fs::path target = home_.root() / "cp-target";
    RemoveAll(target);
    const std::string command = "cp -a '" + (handset_ / "C").string() + "' '" + target.string() + "'";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return 0;
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  static void Write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static void RemoveAll(const fs::path& path) {
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
  }

  test::TempHome home_;
  fs::path handset_;
  fs::path data_;
  std::size_t bytes_ = 0;
  handset::HandsetRegistration registration_;
};

GeneratedHandset& Handset() {
  static GeneratedHandset handset;
  return handset;
}

void Report(benchmark::State& state, double backupSeconds, double cpSeconds) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(Handset().Files()) * runs / backupSeconds);
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(Handset().Bytes()) * runs / backupSeconds / 1e6);
  state.counters["cp_a_s"] = benchmark::Counter(cpSeconds / runs);
  state.counters["vs_cp_a"] = benchmark::Counter(cpSeconds > 0 ? backupSeconds / cpSeconds : 0);
}

void FullBackup(benchmark::State& state) {
  if (!Handset().ok()) return state.SkipWithError(Handset().error().c_str());
  double backupSeconds = 0;
  double cpSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Handset().EmptyDataFolder();
    cpSeconds += Handset().CopyWithCp();
    state.ResumeTiming();
    const auto start = Clock::now();
    const LONG result = Handset().Backup();
    backupSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (result != 0) return state.SkipWithError(("backup failed: " + std::to_string(result)).c_str());
  }
  Report(state, backupSeconds, cpSeconds);
}

void UnchangedBackup(benchmark::State& state) {
  if (!Handset().ok()) return state.SkipWithError(Handset().error().c_str());
  Handset().EmptyDataFolder();
  if (Handset().Backup() != 0) return state.SkipWithError("the first backup failed");
  double backupSeconds = 0;
  double cpSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cpSeconds += Handset().CopyWithCp();
    state.ResumeTiming();
    const auto start = Clock::now();
    const LONG result = Handset().Backup();
    backupSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (result != 0) return state.SkipWithError(("backup failed: " + std::to_string(result)).c_str());
  }
  Report(state, backupSeconds, cpSeconds);
}

BENCHMARK(FullBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(UnchangedBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
