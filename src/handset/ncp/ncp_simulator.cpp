/*
 * Plays the part of ncpd with a handset behind it on a loopback TCP port, answering from a
 * HandsetSource. Start binds the port, and the acceptor thread gives each connection its own Serve
 * thread. A connection first exchanges commands and, once it has named a service, sends that
 * service's requests. The connections share the source (sourceMutex_), the list of open sockets
 * (clientsMutex_) and one link state and request count, so a dropped link ends them all together.
 */
#include "handset/ncp/ncp_simulator.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "handset/ncp/ncp_socket.h"
#include "handset/ncp/rfsv_protocol.h"
#include "handset/ncp/rfsv_service.h"

namespace dab::handset::ncp {

namespace {

enum class Mode { kControl, kFileService, kProcedures };

bool IsNcpCommand(std::span<const std::uint8_t> frame) {
  return frame.size() > 8 && std::memcmp(frame.data(), "NCP$", 4) == 0;
}

}  // namespace

std::unique_ptr<NcpSimulator> NcpSimulator::Start(std::shared_ptr<HandsetSource> source, SimulatorOptions options,
                                                  std::string* error) {
  HostFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int one = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(options.port);
  socklen_t length = sizeof address;
  // getsockname writes the bound port back into address, so port 0 in the options yields the
  // number the system picked.
  if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 8) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (error) *error = std::string("the simulator cannot listen on 127.0.0.1: ") + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<NcpSimulator>(
      new NcpSimulator(std::move(source), options, std::move(listener), ntohs(address.sin_port)));
}

NcpSimulator::NcpSimulator(std::shared_ptr<HandsetSource> source, SimulatorOptions options, HostFd listener,
                           std::uint16_t port)
    : source_(std::move(source)), options_(options), listener_(std::move(listener)), port_(port) {
  // -1 means no limit, while 0 drops the link at the very first request.
  dropAfter_ = options.dropAfter ? static_cast<long long>(*options.dropAfter) : -1;
  acceptor_ = std::jthread([this] { AcceptLoop(); });
}

NcpSimulator::~NcpSimulator() {
  stopping_ = true;
  ::shutdown(listener_.get(), SHUT_RDWR);
  // Joins the acceptor, so clients_ and threads_ grow no more and the loop below reaches every
  // open connection.
  acceptor_ = {};
  {
    std::lock_guard lock(clientsMutex_);
    for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joins the Serve threads with clientsMutex_ released, since each takes it before it returns and
  // would otherwise never finish.
  threads_.clear();
}

void NcpSimulator::AcceptLoop() {
  while (!stopping_) {
    pollfd waiting{listener_.get(), POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(clientsMutex_);
    if (stopping_) {
      ::close(fd);
      break;
    }
    clients_.push_back(fd);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

void NcpSimulator::DropLink() {
  linkUp_ = false;
  std::lock_guard lock(clientsMutex_);
  for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
}

void NcpSimulator::RestoreLink(std::optional<unsigned> dropAfter) {
  dropAfter_ = dropAfter ? static_cast<long long>(*dropAfter) : -1;
  requests_ = 0;
  // Set last, because CountRequest counts nothing while the link is down: the new limit starts
  // from 0.
  linkUp_ = true;
}

bool NcpSimulator::CountRequest() {
  if (!linkUp_) return false;
  const unsigned count = ++requests_;
  // With a limit of 3, requests 1 to 3 are answered and the 4th, on whichever connection, drops
  // the link.
  if (const long long limit = dropAfter_; limit >= 0 && count > limit) {
    DropLink();
    return false;
  }
  return true;
}

// Ten bits a byte on the serial line (start, eight data bits, stop).
void NcpSimulator::Pace(std::size_t bytes) {
  bytes_ += bytes;
  if (!options_.slowLink || options_.baudRate == 0) return;
  // At 115200 baud, 1,152 bytes are 11,520 bits and take 100,000 microseconds, a tenth of a
  // second.
  std::this_thread::sleep_for(std::chrono::microseconds(bytes * 10'000'000ull / options_.baudRate));
}

void NcpSimulator::Serve(int fd) {
  NcpSocket socket{HostFd(fd)};
  socket.SetTimeout(std::chrono::milliseconds(600'000));
  RfsvService files(source_.get(), options_.utcOffsetMinutes);
  Mode mode = Mode::kControl;
  Bytes frame;
  while (!stopping_ && socket.Receive(&frame)) {
    Bytes answer;
    // An NCP$ command is answered here even after a service was chosen, and does not count towards
    // dropAfter_.
    if (IsNcpCommand(frame) || mode == Mode::kControl) {
      const std::string text = FrameText(frame);
      if (text == kInfoCommand) {
        const std::string_view info = linkUp_ ? kEpocHandset : kNoHandset;
        answer.assign(info.begin(), info.end());
        answer.push_back(0);
      } else if (text == kSpeedCommand) {
        ByteWriter out;
        out.U8(0);
        out.U32(options_.baudRate);
        answer = out.Take();
      } else if (text.starts_with("NCP$")) {
        answer = {0xFC};  // a command ncpd does not know
      } else if (linkUp_ && (text.starts_with(kFileService) || text.starts_with(kProcedureService))) {
        mode = text.starts_with(kFileService) ? Mode::kFileService : Mode::kProcedures;
        answer = {'O', 'k', 0};
      } else {
        answer = {'N', 'A', 'K', 0};
        socket.Send(std::span<const std::uint8_t>(answer));
        break;
      }
    } else {
      if (!CountRequest()) break;
      // Held only while the answer is made: Pace may sleep and Send may block, and neither should
      // keep other connections from the source.
      std::lock_guard lock(sourceMutex_);
      answer = mode == Mode::kFileService ? files.Answer(frame) : AnswerProcedureCall(frame);
    }
    Pace(frame.size() + answer.size() + 8);
    if (!socket.Send(std::span<const std::uint8_t>(answer))) break;
  }
  std::lock_guard lock(clientsMutex_);
  std::erase(clients_, fd);
}

}  // namespace dab::handset::ncp
