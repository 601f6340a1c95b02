// ncp_handset_simulator FOLDER [--port N] [--baud B] [--slow] [--utc-offset MINUTES]
// Serves the folder handset FOLDER on 127.0.0.1 as ncpd serves a handset on its cable, until
// standard input ends or the process is stopped. It prints the address to use:
//   plpftp -p 127.0.0.1:PORT devs
//   dabackup backup --handset ncp://127.0.0.1:PORT

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "handset/folder_source.h"
#include "handset/ncp/ncp_simulator.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: ncp_handset_simulator FOLDER [--port N] [--baud B] [--slow] [--utc-offset MINUTES]\n";
    return 2;
  }
  dab::handset::ncp::SimulatorOptions options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) {
      options.port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
    } else if (arg == "--baud" && hasValue) {
      options.baudRate = static_cast<std::uint32_t>(std::atol(argv[++i]));
    } else if (arg == "--utc-offset" && hasValue) {
      options.utcOffsetMinutes = std::atoi(argv[++i]);
    } else if (arg == "--slow") {
      options.slowLink = true;
    } else {
      std::cerr << "ncp_handset_simulator: unknown option " << arg << "\n";
      return 2;
    }
  }
  std::string error;
  auto folder = dab::handset::HandsetFolder::Open(argv[1], &error);
  if (!folder) {
    std::cerr << "ncp_handset_simulator: " << error << "\n";
    return 1;
  }
  auto simulator = dab::handset::ncp::NcpSimulator::Start(std::make_shared<dab::handset::FolderSource>(&*folder),
                                                          options, &error);
  if (!simulator) {
    std::cerr << "ncp_handset_simulator: " << error << "\n";
    return 1;
  }
  std::cout << simulator->Address() << std::endl;
  std::cerr << "serving " << argv[1] << "; end with Ctrl-D\n";
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
