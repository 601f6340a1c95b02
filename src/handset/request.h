#pragma once
// The requests of the handset backup protocol, parsed from the bytes the engine writes:
//   begin session  00 01
//   end session    02 00
//   list a drive   05, root (counted text), path room (16-bit), 0 (32-bit), 0 (32-bit), flags (32-bit)
//   fetch files    06, file count (16-bit), per file its handset path (counted text)
// Parsing is a pure function of the bytes; it only checks the framing. What the paths name is
// the backup program's business.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "handset/byte_io.h"
#include "handset/handset_status.h"

namespace dab::handset {

enum class RequestKind { kBeginSession, kEndSession, kListDrive, kFetchFiles };

inline constexpr std::uint8_t kListDriveCommand = 5;
inline constexpr std::uint8_t kFetchFilesCommand = 6;

struct ListDriveRequest {
  std::u16string root;
  std::uint16_t pathRoom = 0;
  std::uint32_t reserved1 = 0;
  std::uint32_t reserved2 = 0;
  std::uint32_t flags = 1;
};

struct FetchFilesRequest {
  std::vector<std::u16string> paths;
};

struct Request {
  RequestKind kind = RequestKind::kBeginSession;
  ListDriveRequest list;
  FetchFilesRequest fetch;
};

// kErrNone and *request filled, or the status of the error reply: kErrNotSupported for an
// unknown request, kErrArgument for one whose fields run past its end or leave bytes over.
HandsetStatus ParseRequest(std::span<const std::uint8_t> bytes, Request* request);

// The bytes of each request, as the engine writes them.
Bytes EncodeBeginSession();
Bytes EncodeEndSession();
Bytes EncodeListDriveRequest(const ListDriveRequest& request);
Bytes EncodeFetchFilesRequest(const std::vector<std::u16string>& paths);

}  // namespace dab::handset
