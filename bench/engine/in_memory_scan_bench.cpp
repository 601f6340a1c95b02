// The engine's own share of a scan: the same handset shapes as engine_bench.cpp, but listed by
// a scripted socket and compared with an in-memory PC, so that no file system is involved.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/fakes/fake_device_link.h"
#include "engine/fakes/fake_socket.h"
#include "engine/fakes/payload_writer.h"
#include "engine/session/simple_backup_process.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"
#include "test_support/temp_home.h"

namespace {

using namespace dab;
using namespace dab::engine::testing;

// Builds one tree twice, as the drive listing the scripted socket replies with and as the folders
// and files of the fake PC, so that a scan comparing them finds nothing to copy or archive. A
// name, time or folder changed on one side must be changed on the other.
struct InMemoryHandset {
  // `folders` folders of `perFolder` files below C:\spread, and `large` files in C:\large.
  InMemoryHandset(int folders, int perFolder, int large) {
    // 15 March 2024, 10:30:20; the third field is the weekday, not the day. Both sides get this
    // one value, so no file looks changed.
    const FILETIME t = [] {
      SYSTEMTIME st{2024, 3, 0, 15, 10, 30, 20, 0};
      FILETIME ft;
      time::SystemTimeToFileTime(st, &ft);
      return ft;
    }();
    const std::u16string pc = u"D:\\Data\\Backup\\Internal";
    link->AddPcFolder(pc);
    std::vector<Node> spread;
    // With no folders, "spread" is left out here, in the listing and in the count alike.
    if (folders > 0) link->AddPcFolder(pc + u"\\spread");
    for (int f = 0; f < folders; ++f) {
      const std::u16string name = u"f" + text::FormatDecimal(f);
      link->AddPcFolder(pc + u"\\spread\\" + name);
      std::vector<Node> files;
      for (int i = 0; i < perFolder; ++i) {
        const std::u16string file = u"file" + text::FormatDecimal(i) + u".dat";
        files.push_back(File(file, t));
        link->AddPcFile(pc + u"\\spread\\" + name + u"\\" + file, t);
      }
      spread.push_back(Folder(name, std::move(files)));
    }
    std::vector<Node> largeFiles;
    link->AddPcFolder(pc + u"\\large");
    for (int i = 0; i < large; ++i) {
      const std::u16string file = u"file" + text::FormatDecimal(i) + u".dat";
      largeFiles.push_back(File(file, t));
      link->AddPcFile(pc + u"\\large\\" + file, t);
    }
    std::vector<Node> root;
    if (folders > 0) root.push_back(Folder(u"spread", std::move(spread)));
    root.push_back(Folder(u"large", std::move(largeFiles)));
    const Bytes reply = Frame(0, DriveListing(u"C:\\", root));
    // The listing is encoded once and captured by value, because the lambda outlives this
    // constructor. A request must have at least one byte; a first byte other than 5 gets a frame
    // with no payload.
    socket->answer = [reply](const Bytes& request) { return request[0] == 5 ? reply : Frame(0, {}); };
    // Folders count as entries too: 800, 100 and 20000 give 800 * 101 + 1 + 20000 + 1 = 100,802.
    entries = folders * (perFolder + 1) + (folders > 0 ? 1 : 0) + large + 1;
  }

  ComPtr<FakeDeviceLink> link = ComPtr<FakeDeviceLink>::Adopt(new FakeDeviceLink);
  ComPtr<FakeSocket> socket = ComPtr<FakeSocket>::Adopt(new FakeSocket);
  std::int64_t entries = 0;
};

void ScanInMemory(benchmark::State& state, int folders, int perFolder, int large) {
  // Declared first, so it is destroyed after the handset and the engine.
  test::TempHome home;
  {
    reg::UniqueKey key;
    reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser", key.Put());
    // Must stay the parent of the Backup\Internal folder that InMemoryHandset fills.
    reg::SetStringValue(key.Get(), u"DataPath", u"D:\\Data");
  }
  InMemoryHandset handset(folders, perFolder, large);
  auto engine = ComPtr<ISimpleBackupProcess>::Adopt(engine::CreateEngine());
  engine::EngineState* scanned = engine::EngineStateOf(engine.Get());
  // The fakes go straight into the engine's state, and Connect is not called.
  scanned->DeviceLink = ComPtr<IDeviceLink>(handset.link.Get());
  scanned->RouterSocket = ComPtr<ImRouterSock>(handset.socket.Get());
  LONG result = 0;
  for (auto _ : state) {
    engine->ScanDevice(&result, u"C");
    if (result != 0 || !scanned->CopyList.empty() || !scanned->ArchiveList.empty()) {
      state.SkipWithError("the PC copy is not complete and unchanged");
      break;
    }
    // Timed along with the scan. The fakes are set once before the loop, so the next scan needs
    // them to survive this call.
    engine->ClearSession();
  }
  state.SetItemsProcessed(state.iterations() * handset.entries);
  state.counters["entries"] = static_cast<double>(handset.entries);
}

void BM_InMemoryScan100000Files(benchmark::State& state) { ScanInMemory(state, 800, 100, 20000); }
void BM_InMemoryLargeFolder(benchmark::State& state) { ScanInMemory(state, 0, 0, static_cast<int>(state.range(0))); }

BENCHMARK(BM_InMemoryScan100000Files)->Unit(benchmark::kMillisecond);
// The folder doubles between the two runs, so entries per second stay about level if the cost is
// linear.
BENCHMARK(BM_InMemoryLargeFolder)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
