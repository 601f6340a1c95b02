// The folder handset's own costs, which must stay small next to the engine's: a drive listing
// by the number of threads that read it, and a fetch of every file of the drive in requests of
// the engine's size.
//
//   handset_bench                                    a made tree of 20,000 files
//   DABACKUP_BENCH_HANDSET=/path/to/handset handset_bench --benchmark_filter=ListDrive

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "handset/fetch_session.h"
#include "handset/handset_folder.h"
#include "handset/listing.h"
#include "handset/request.h"

namespace {

namespace fs = std::filesystem;
using namespace dab::handset;

// 200 folders of 100 files of 1 KiB, made once per process, or the folder the environment names.
class BenchHandset {
 public:
  BenchHandset() {
    if (const char* given = std::getenv("DABACKUP_BENCH_HANDSET")) {
      root_ = given;
    } else {
      std::string pattern = (fs::temp_directory_path() / "dabackup-bench-handset-XXXXXX").string();
      if (!mkdtemp(pattern.data())) std::abort();
      root_ = pattern;
      made_ = true;
      const std::string block(1024, 'x');
      for (int f = 0; f < 200; ++f) {
        const fs::path folder = root_ / "C" / "docs" / std::string("f").append(std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < 100; ++i) std::ofstream(folder / std::string("file").append(std::to_string(i)).append(".txt")) << block;
      }
    }
    std::string error;
    auto folder = HandsetFolder::Open(root_, &error);
    if (!folder) std::abort();
    folder_.emplace(std::move(*folder));
  }
  ~BenchHandset() {
    std::error_code ignored;
    if (made_) fs::remove_all(root_, ignored);
  }
  const HandsetFolder& folder() const { return *folder_; }

 private:
  fs::path root_;
  bool made_ = false;
  std::optional<HandsetFolder> folder_;
};

BenchHandset& Handset() {
  static BenchHandset handset;
  return handset;
}

void ListDrive(benchmark::State& state) {
  const auto workers = static_cast<unsigned>(state.range(0));
  std::size_t files = 0;
  for (auto _ : state) {
    ListedSizes sizes;
    benchmark::DoNotOptimize(BuildDriveListing(Handset().folder(), u'C', {}, &sizes, workers));
    files = sizes.size();
  }
  state.counters["files"] = static_cast<double>(files);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files));
}
BENCHMARK(ListDrive)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();


// Every file of the drive, in requests of 64 paths, as the engine asks for them: folder by
// folder, with the names the listing gave.
void FetchDrive(benchmark::State& state) {
  ListedSizes sizes;
  BuildDriveListing(Handset().folder(), u'C', {}, &sizes);
  HandsetPath root;
  const fs::path drive = Handset().folder().Resolve(root).host;
  std::vector<std::u16string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(drive)) {
    if (!entry.is_regular_file()) continue;
    std::u16string path = u"C:";
    for (const auto& name : fs::relative(entry.path(), drive)) path.append(u"\\").append(name.u16string());
    paths.push_back(std::move(path));
  }
  std::sort(paths.begin(), paths.end());
  const FaultPlan faults;
  for (auto _ : state) {
    FetchSession session;
    session.RecordListing(u'C', sizes);
    std::size_t next = 0;
    while (next < paths.size()) {
      FetchFilesRequest request;
      for (std::size_t i = next; i < paths.size() && i < next + 64; ++i) request.paths.push_back(paths[i]);
      const Bytes reply = session.Serve(request, Handset().folder(), faults);
      benchmark::DoNotOptimize(reply.data());
      // Files are served whole here (1 KiB each); the next request starts after the last status.
      std::size_t served = 0;
      for (std::size_t at = 0; at < reply.size() && served < request.paths.size(); ++served) {
        at += 1;
        if (reply[at - 1] != 0) continue;
        const std::uint32_t length = reply[at] | reply[at + 1] << 8 | reply[at + 2] << 16 |
                                     static_cast<std::uint32_t>(reply[at + 3]) << 24;
        at += 4 + length;
      }
      next += served == 0 ? 1 : served;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}
BENCHMARK(FetchDrive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
