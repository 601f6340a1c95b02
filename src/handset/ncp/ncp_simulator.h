#pragma once
// A handset simulator for tests: a server on 127.0.0.1 that speaks ncpd's side of its socket
// (NCP$INFO, NCP$GSPD, connecting to SYS$RFSV and SYS$RPCS) and the handset's remote file
// service, serving a handset source (a folder tree). It can make the link as slow as a serial
// cable of a given speed, and drop it after a number of requests; a dropped link answers
// NCP$INFO with no handset until it is restored. Each client connection is served on its own
// thread; the destructor ends them all.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "handset/handset_source.h"
#include "handset/host_fd.h"

namespace dab::handset::ncp {

struct SimulatorOptions {
  std::uint16_t port = 0;            // 0: a free port, see Port()
  std::uint32_t baudRate = 115200;   // reported by NCP$GSPD
  bool slowLink = false;             // each exchange takes as long as its bytes need at baudRate
  std::optional<unsigned> dropAfter; // file-service requests answered before the link drops
  int utcOffsetMinutes = 0;          // the handset clock's zone
};

class NcpSimulator {
 public:
  // Nothing, with the reason in *error, when the port cannot be had.
  static std::unique_ptr<NcpSimulator> Start(std::shared_ptr<HandsetSource> source, SimulatorOptions options,
                                             std::string* error);
  NcpSimulator(const NcpSimulator&) = delete;
  NcpSimulator& operator=(const NcpSimulator&) = delete;
  ~NcpSimulator();

  std::uint16_t Port() const { return port_; }
  std::string Address() const { return "ncp://127.0.0.1:" + std::to_string(port_); }
  // Drops the link now (as a pulled cable does), or puts it back, counting requests anew.
  void DropLink();
  void RestoreLink(std::optional<unsigned> dropAfter = std::nullopt);
  unsigned Requests() const { return requests_; }
  std::uint64_t BytesOnLink() const { return bytes_; }

 private:
  NcpSimulator(std::shared_ptr<HandsetSource> source, SimulatorOptions options, HostFd listener, std::uint16_t port);
  void AcceptLoop();
  void Serve(int fd);
  // Counts one file-service request; false once the link is down.
  bool CountRequest();
  void Pace(std::size_t bytes);

  std::shared_ptr<HandsetSource> source_;
  std::mutex sourceMutex_;  // one request at a time reaches the source
  SimulatorOptions options_;
  HostFd listener_;
  std::uint16_t port_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> linkUp_{true};
  std::atomic<unsigned> requests_{0};
  std::atomic<long long> dropAfter_{-1};  // options_.dropAfter, changed by RestoreLink
  std::atomic<std::uint64_t> bytes_{0};
  std::mutex clientsMutex_;
  std::vector<int> clients_;  // open client sockets, shut down when the link drops
  std::vector<std::jthread> threads_;
  std::jthread acceptor_;     // last: joined first
};

}  // namespace dab::handset::ncp
