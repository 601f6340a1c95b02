// Fuzz target: requests to the handset's backup program. The input is one request as it
// stands, then a series of requests, each preceded by its 16-bit length, sent to one program in
// turn (so that continuations carry over from one to the next). Every reply must be a whole
// frame, inflate when compressed, keep a fetch payload within 40,934 bytes, and never carry the
// file that lies beside the drive folders.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "handset/backup_program.h"
#include "handset/byte_io.h"
#include "handset/reply_frame.h"

namespace {

namespace fs = std::filesystem;
using dab::handset::Bytes;

constexpr std::string_view kOutside = "OUTSIDE-THE-HANDSET-0123456789";

void Write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

struct TinyHandset {
  fs::path root;
  std::optional<dab::handset::HandsetFolder> folder;
  dab::handset::FaultPlan faults;

  TinyHandset() {
    root = fs::temp_directory_path() / ("dab-fuzz-handset-" + std::to_string(std::rand()) + "-" +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(this) & 0xFFFF));
    Write(root / "outside.txt", std::string(kOutside));
    Write(root / "C" / "a.txt", "abc");
    Write(root / "C" / "Documents" / "Letter.doc", std::string(3000, 'L'));
    std::string big(90000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
    Write(root / "C" / "big.bin", big);
    Write(root / "C" / "empty.dat", "");
    fs::create_directories(root / "D" / "Empty");
    folder = dab::handset::HandsetFolder::Open(root, nullptr);
    if (!folder) std::abort();
  }
  ~TinyHandset() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

TinyHandset& Handset() {
  static TinyHandset handset;
  return handset;
}

bool Contains(std::span<const std::uint8_t> data, std::string_view needle) {
  return std::search(data.begin(), data.end(), needle.begin(), needle.end()) != data.end();
}

void Check(std::span<const std::uint8_t> request, const Bytes& reply) {
  if (reply.size() < dab::handset::kReplyHeaderSize) std::abort();
  dab::handset::ByteReader in(reply);
  std::uint32_t status = 0;
  std::uint32_t length = 0;
  in.U32(&status);
  in.U32(&length);
  auto wire = std::span<const std::uint8_t>(reply).subspan(dab::handset::kReplyHeaderSize);
  Bytes payload(wire.begin(), wire.end());
  if (wire.size() != length) {
    auto inflated = dab::handset::Decompress(wire, length);
    if (!inflated) std::abort();
    payload = std::move(*inflated);
  }
  if (status != 0 && !payload.empty()) std::abort();
  if (!request.empty() && request[0] == dab::handset::kFetchFilesCommand && payload.size() > dab::handset::kMaxFetchPayload)
    std::abort();
  if (Contains(payload, kOutside)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TinyHandset& handset = Handset();
  dab::handset::BackupProgram program(&*handset.folder, &handset.faults, dab::handset::CompressionMode::kAuto);
  const std::span<const std::uint8_t> input(data, size);
  Check(input, program.Handle(input));
  std::size_t at = 0;
  while (size - at >= 2) {
    const std::size_t length = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
    const auto request = input.subspan(at + 2, length);
    Check(request, program.Handle(request));
    at += 2 + length;
  }
  return 0;
}
