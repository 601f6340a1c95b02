// The engine's batched fetch on arbitrary replies: batches of files, continuation chunks across
// replies, refusals, short and overlong chunks. The files it writes go to a folder of its own
// below the temporary folder, through the folder handset's device link as in a real run.
//
// Input: one byte of flags, then per CopyList file (1 to 4 of them) its size (16 bits, times a
// factor of the flags) and its attributes, then the replies, each a 16-bit length and that many
// bytes: a whole frame when flag 0x80 is set, else the payload of a plain frame (or of a
// compressed one for the replies the flags mark).
//
// Whatever the handset sends, the fetch ends; no partial file stays behind; every file it
// records is in place with the checksum it recorded; nothing is written outside the data folder.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/fakes/fake_socket.h"
#include "engine/fakes/payload_writer.h"
#include "engine/fixtures/fake_catalogue.h"
#include "engine/run/file_transfer.h"
#include "handset/class_registration.h"
#include "handset/handset.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"

using namespace dab;
using namespace dab::engine;

namespace {

namespace fs = std::filesystem;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fetch_reply_fuzz: %s\n", what);
  std::abort();
}

std::u16string PcForm(const fs::path& host) {
  std::u16string text = text::FromUtf8(host.string());
  for (char16_t& c : text)
    if (c == u'/') c = u'\\';
  return text;
}

// A sandbox: a handset folder (for the device link) and the data folder the fetch writes into.
struct Sandbox {
  fs::path root;
  fs::path data;
  ComPtr<IDeviceLink> link;

  Sandbox() {
    root = fs::temp_directory_path() / ("dab-fuzz-fetch-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "handset" / "C");
    data = root / "Data";
    std::string error;
    auto handset = handset::Handset::Open(root / "handset", {}, &error);
    Require(handset != nullptr, "the handset opens");
    ComPtr<IClassFactory> factory = handset::MakeDeviceLinkFactory(handset);
    Require(SUCCEEDED(factory->CreateInstance(nullptr, IID_IDeviceLink, reinterpret_cast<void**>(link.Put()))),
            "a device link is made");
  }
  ~Sandbox() {
    link.Reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Sandbox& TheSandbox() {
  static Sandbox sandbox;
  return sandbox;
}

std::uint32_t SumOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::uint32_t sum = 0;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) sum += static_cast<unsigned char>(*it);
  return sum;
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
  bool Done() const { return at_ >= size_; }
  testing::Bytes Take(std::size_t n) {
    n = std::min(n, size_ - at_);
    testing::Bytes out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Sandbox& sandbox = TheSandbox();
  Input in(data, size);
  const std::uint8_t flags = in.Byte();
  const unsigned factor = 1u << (flags & 0x07);  // up to 128 × 65535 bytes announced

  EngineState state;
  state.DeviceName = u"Fuzz";
  state.DataPath = PcForm(sandbox.data);
  state.DriveLetters = {u"C"};
  state.DriveNames = {u"Internal"};
  state.DeviceLink = sandbox.link;
  static constexpr const char16_t* kPaths[] = {u"C:\\a.txt", u"C:\\Docs\\b.txt", u"C:\\Docs\\Deep\\c.dat",
                                                u"C:\\d.bin"};
  const std::size_t files = 1 + (flags >> 3) % 4;
  for (std::size_t i = 0; i < files; ++i) {
    FileEntry entry;
    entry.path = kPaths[i];
    entry.size = static_cast<DWORD>(in.Word()) * factor;
    entry.attributes = in.Byte() & 0x27;  // read-only, hidden, system, archive
    entry.fileType = u"EPOC32.Data";
    state.BytesToCopy += entry.size;
    state.CopyList.push_back(std::move(entry));
  }
  auto socket = ComPtr<testing::FakeSocket>::Adopt(new testing::FakeSocket);
  for (unsigned reply = 0; !in.Done(); ++reply) {
    testing::Bytes bytes = in.Take(in.Word());
    if ((flags & 0x80) == 0) bytes = testing::Frame(0, bytes, /*compress=*/((flags >> 5) & 3) == 3 && reply % 2 == 1);
    socket->replies.push_back(std::move(bytes));
  }
  state.RouterSocket = ComPtr<ImRouterSock>(socket.Get());

  test::FakeCatalogue catalogue;
  (void)FetchAll(state, catalogue);
  state.CurrentFileHandle.Close();

  // Nothing outside the data folder, no partial file, every recorded file whole.
  for (const auto& item : fs::directory_iterator(sandbox.root)) {
    const std::string name = item.path().filename().string();
    Require(name == "Data" || name == "handset", "something was written beside the data folder");
  }
  if (fs::exists(sandbox.data)) {
    for (const auto& item : fs::recursive_directory_iterator(sandbox.data))
      Require(item.path().filename().string().find("~dabackup:") == std::string::npos, "a partial file stayed");
  }
  for (const test::CatalogueCall& call : catalogue.calls) {
    if (call.op != "add") continue;
    fs::path host;
    Require(files::MapToHost(call.path, &host) == 0, "a recorded path maps");
    Require(fs::is_regular_file(host), "a recorded file is in place");
    Require(SumOf(host) == static_cast<std::uint32_t>(call.checksum), "a recorded file has the checksum recorded");
  }
  // The next input starts from an empty data folder (read-only files included).
  std::error_code ignored;
  if (fs::exists(sandbox.data)) {
    for (const auto& item : fs::recursive_directory_iterator(sandbox.data, ignored))
      fs::permissions(item.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(sandbox.data, ignored);
  return 0;
}
