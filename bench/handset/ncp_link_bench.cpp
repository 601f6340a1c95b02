// A whole backup through the NCP simulator at a serial link's speed: 2,000 files below 40
// folders, backed up by the dabackup program as a handset on a cable is. It prints the run's
// time, the bytes that crossed the link (the file service's requests and answers, frames and
// their lengths), the time the link itself needs for them (ten bits a byte), and the ratio.
//   ncp_link_bench [FILES] [BAUD]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "handset/folder_source.h"
#include "handset/ncp/ncp_simulator.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A note of some 300 bytes, different for each file.
std::string Note(int n) {
  std::string text = "Note " + std::to_string(n) + "\n";
  while (text.size() < 300) text += "The quick brown fox jumps over the lazy dog " + std::to_string(n * 7 + text.size()) + ".\n";
  return text;
}

int Run(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
  const unsigned baud = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 115200;
  char pattern[] = "/tmp/dab-ncp-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path scratch = pattern;
  const fs::path handset = scratch / "handset";
  for (int i = 0; i < files; ++i)
    Write(handset / "C" / "Documents" / ("Folder " + std::to_string(i % 40)) / ("Note " + std::to_string(i) + ".txt"), Note(i));
  Write(handset / "Z" / "System" / "Data" / "version.txt", "V 6.02 (bench)\n");

  std::string error;
  auto folder = dab::handset::HandsetFolder::Open(handset, &error);
  if (!folder) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  dab::handset::ncp::SimulatorOptions options;
  options.baudRate = baud;
  options.slowLink = true;
  auto simulator = dab::handset::ncp::NcpSimulator::Start(std::make_shared<dab::handset::FolderSource>(&*folder),
                                                          options, &error);
  if (!simulator) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string env = "DABACKUP_HOME='" + (scratch / "home").string() + "' ";
  const std::string program = std::string("'") + DABACKUP_BINARY + "' ";
  if (Run(env + program + "config set data-path '" + (scratch / "data").string() + "' >/dev/null") != 0) return 1;
  const auto start = std::chrono::steady_clock::now();
  const int rc = Run(env + program + "backup --quiet --handset " + simulator->Address() + "?utc-offset=+00:00");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double bytes = static_cast<double>(simulator->BytesOnLink());
  const double linkSeconds = bytes * 10.0 / baud;
  std::printf("files %d, baud %u, exit %d\n", files, baud, rc);
  std::printf("run %.2f s, link bytes %.0f (%u requests), link time %.2f s, ratio %.3f\n", seconds, bytes,
              simulator->Requests(), linkSeconds, seconds / linkSeconds);
  simulator.reset();
  fs::remove_all(scratch);
  return rc == 0 ? 0 : 1;
}
