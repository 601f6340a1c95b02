// Filling one folder with new files through File::CreateAlways. Every new name misses an exact
// match and needs the case-insensitive look-up; the rate must not fall as the folder grows
// (files per second at 10,000 and at 20,000 files about the same: linear, not quadratic).
//
//   files_bench --benchmark_filter=CreateAlways

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/registry/home.h"
#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;

class ScratchHome {
 public:
  ScratchHome() {
    std::string pattern = (fs::temp_directory_path() / "dabackup-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    dab::SetHomeFolder(root_ / "home");
    dab::reg::UseRegistryFile(root_ / "home" / "registry.db");
    fs::create_directories(root_ / "home");
    dab::files::SetDriveMapping(u'D', root_ / "ddrive");
    fs::create_directories(root_ / "ddrive");
  }
  ~ScratchHome() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

ScratchHome& Home() {
  static ScratchHome home;
  return home;
}

// `prefix` + "\fill<n>\file<i>.dat" for i = 0 .. count-1, in a folder of its own per run.
void FillFolder(benchmark::State& state, const std::u16string& prefix) {
  const auto count = static_cast<int>(state.range(0));
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::u16string folder = prefix + u"\\fill" + dab::text::FormatDecimal(run++);
    if (dab::files::CreateDirectory(folder) != ERROR_SUCCESS) state.SkipWithError("cannot create the folder");
    state.ResumeTiming();
    for (int i = 0; i < count; ++i) {
      dab::files::File file;
      const std::u16string path = folder + u"\\file" + dab::text::FormatDecimal(i) + u".dat";
      if (dab::files::File::CreateAlways(path, dab::files::FILE_ATTRIBUTE_ARCHIVE, &file) != ERROR_SUCCESS) {
        state.SkipWithError("CreateAlways failed");
        break;
      }
    }
    state.PauseTiming();
    std::error_code ignored;
    fs::path host;
    if (dab::files::MapToHost(folder, &host) == ERROR_SUCCESS) fs::remove_all(host, ignored);
    state.ResumeTiming();
  }
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

// A host path ("/tmp/..."): no drive map involved.
void BM_CreateAlwaysHostPath(benchmark::State& state) {
  FillFolder(state, dab::text::FromUtf8(Home().root().string()));
}
BENCHMARK(BM_CreateAlwaysHostPath)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A drive letter, as the engine's paths are: the drive map is read from the registry each time.
void BM_CreateAlwaysDrivePath(benchmark::State& state) { FillFolder(state, u"D:"); }
BENCHMARK(BM_CreateAlwaysDrivePath)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
