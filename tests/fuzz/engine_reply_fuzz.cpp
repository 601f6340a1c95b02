// The engine's reply reader and drive-listing parser, fed from a fake socket. The first byte
// chooses how the rest arrives: 0 as a whole reply frame, 1 as the payload of a plain frame,
// 2 as the payload of a compressed frame. Whatever the handset sends, the scan must end with a
// clear status, read nothing past the reply, and map no entry outside the data folder.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/scan/device_scan.h"
#include "engine/core/engine_state.h"
#include "engine/fakes/fake_device_link.h"
#include "engine/fakes/fake_socket.h"
#include "engine/fakes/payload_writer.h"
#include "engine/core/pc_paths.h"

using namespace dab;
using namespace dab::engine;

namespace {

constexpr char16_t kBackupRoot[] = u"D:\\Data\\Backup\\";

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "engine_reply_fuzz: %s\n", what);
  std::abort();
}

bool HasParentStep(const std::u16string& path) {
  return path.find(u"\\..\\") != std::u16string::npos || path.ends_with(u"\\..") ||
         path.find(u"\\.\\") != std::u16string::npos || path.ends_with(u"\\.");
}

void CheckList(EngineState& state, const FileList& list) {
  for (const FileEntry& entry : list) {
    Require(entry.path.size() <= kMaxPathLength, "a listed path is longer than the PC allows");
    if (entry.refusedByScan) continue;
    const PcPath pc = MakeBackupPath(state, entry.path.c_str());
    Require(static_cast<bool>(pc), "a listed entry has no PC path");
    Require(pc.path.starts_with(kBackupRoot), "a PC path lies outside the Backup folder");
    Require(!HasParentStep(pc.path), "a PC path steps out of its folder");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const testing::Bytes rest(data + 1, data + size);
  testing::Bytes reply;
  switch (data[0] % 3) {
    case 0: reply = rest; break;
    case 1: reply = testing::Frame(0, rest); break;
    default: reply = testing::Frame(0, rest, /*compress=*/true); break;
  }

  auto link = ComPtr<testing::FakeDeviceLink>::Adopt(new testing::FakeDeviceLink);
  link->AddPcFolder(u"D:\\Data\\Backup\\Internal");
  link->AddPcFile(u"D:\\Data\\Backup\\Internal\\a.txt", {});
  link->AddPcFolder(u"D:\\Data\\Backup\\Internal\\b");
  link->AddPcFolder(u"D:\\Data\\Backup\\Internal\\b\\empty");
  auto socket = ComPtr<testing::FakeSocket>::Adopt(new testing::FakeSocket);
  socket->replies.push_back(reply);

  EngineState state;
  state.DataPath = u"D:\\Data";
  state.DriveLetters = {u"C"};
  state.DriveNames = {u"Internal"};
  state.DeviceLink = ComPtr<IDeviceLink>(link.Get());
  state.RouterSocket = ComPtr<ImRouterSock>(socket.Get());

  Require(ScanDrive(state, 0) == 0, "ScanDrive answers 0");
  const LONG status = state.OperationStatus;
  Require(status == 0 || status == 1 || status == 38, "the scan's status is 0, 1 or 38");
  for (const FileList* list : {&state.CopyList, &state.ArchiveList, &state.RemovalList, &state.HandsetEmptyFolders,
                               &state.PcEmptyFolders, &state.FoldersToCreate, &state.FoldersToRemove})
    CheckList(state, *list);
  return 0;
}
