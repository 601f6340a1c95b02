#pragma once
// A client of ncpd speaking the handset's 32-bit remote file service: it asks ncpd which handset
// is linked (NCP$INFO), connects to the file service (SYS$RFSV), and sends one request at a
// time, reading its response before the next. A link that fails makes every request answer
// kEpocDisconnected; the next request connects again first (handles opened before are gone).

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "handset/ncp/ncp_address.h"
#include "handset/ncp/ncp_socket.h"
#include "handset/ncp/rfsv_protocol.h"

namespace dab::handset::ncp {

// Why a connection was refused: nothing listens (ncpd is not running), or ncpd has no handset
// (the cable is out or the handset is off), or what answers is not a 32-bit EPOC handset.
enum class ConnectProblem { kNone, kNoDaemon, kNoHandset, kWrongHandset };

struct RfsvDrive {
  std::uint32_t mediaType = 0;
  std::uint32_t driveAttributes = 0;
  std::uint32_t mediaAttributes = 0;
  std::uint32_t uid = 0;
  std::uint64_t size = 0;
  std::uint64_t free = 0;
  std::string name;  // the volume name
};

class RfsvClient {
 public:
  explicit RfsvClient(NcpAddress address) : address_(std::move(address)) {}

  // Connects (again) now; kEpocNone, or the status with the reason in *error.
  std::int32_t Connect(std::string* error = nullptr, ConnectProblem* problem = nullptr);
  bool Connected() const { return socket_.IsOpen(); }
  const NcpAddress& Address() const { return address_; }

  // One request; the response's fields go into *answer. kEpocDisconnected when the link fails.
  std::int32_t Request(RfsvCommand command, std::span<const std::uint8_t> fields, Bytes* answer);

  // The link's speed in baud as ncpd reports it (NCP$GSPD); nothing when it does not say.
  std::optional<std::uint32_t> Speed();

  std::int32_t DriveList(std::array<bool, 26>* present);
  std::int32_t DriveInfo(char letter, RfsvDrive* drive);
  // Every entry of a folder ("C:\Documents\"), hidden, system and folders included.
  std::int32_t ReadFolder(const std::string& folder, std::vector<RfsvEntry>* entries);
  std::int32_t Entry(const std::string& path, RfsvEntry* entry);
  std::int32_t OpenForReading(const std::string& path, std::uint32_t* handle);
  // Up to `length` bytes from where the file stands; an empty answer is its end.
  std::int32_t Read(std::uint32_t handle, std::uint32_t length, Bytes* data);
  std::int32_t Close(std::uint32_t handle);
  // A new, empty file open for writing in place of any file of that name.
  std::int32_t Replace(const std::string& path, std::uint32_t* handle);
  std::int32_t Write(std::uint32_t handle, std::span<const std::uint8_t> data);
  std::int32_t Rename(const std::string& from, const std::string& to);
  std::int32_t Delete(const std::string& path);
  // Folder names end with their backslash.
  std::int32_t MakeFolders(const std::string& folder);
  std::int32_t RemoveFolder(const std::string& folder);
  std::int32_t SetAttributes(const std::string& path, std::uint32_t set, std::uint32_t clear);
  std::int32_t SetModified(const std::string& path, std::uint64_t handsetTime);

  // How many requests went out, and the bytes both ways (frames and their lengths).
  std::uint64_t Requests() const { return requests_; }
  std::uint64_t BytesOnLink() const { return bytes_; }

 private:
  std::int32_t Handshake(NcpSocket& socket, std::string* error, ConnectProblem* problem);
  void Drop() { socket_ = NcpSocket(); }

  NcpAddress address_;
  NcpSocket socket_;
  std::uint16_t serial_ = 0;
  std::uint64_t requests_ = 0;
  std::uint64_t bytes_ = 0;
};

// A name field: its 16-bit length and its bytes.
void WriteName(ByteWriter& out, const std::string& name);

}  // namespace dab::handset::ncp
