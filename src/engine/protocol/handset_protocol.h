#pragma once
// The engine's side of the handset backup protocol over the router socket: the requests, the
// frame of every reply (HandsetReply) and its reader (ReceiveReply), and the table from the
// handset's status bytes to Win32 error codes (MapHandsetError). Numbers are little-endian;
// texts are a 16-bit count of UTF-16 units followed by the units.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/protocol/inflating_window.h"
#include "engine/protocol/payload_cursor.h"
#include "interfaces/router_socket.h"
#include "platform/base/win_types.h"

namespace dab::engine {

inline constexpr BYTE kListDriveCommand = 5;
inline constexpr BYTE kFetchFilesCommand = 6;
// The largest payload (before or after inflation) that a reply may carry. Longer replies are
// refused before anything is allocated, as replies that ended early.
inline constexpr std::size_t kMaxReplyPayload = std::size_t{512} << 20;

using Request = std::vector<BYTE>;

Request BeginSessionRequest();  // 0x00 0x01
Request EndSessionRequest();    // 0x02 0x00
// command 5, the root ("C:\"), the path room, two reserved zeros and the flags 1.
Request ListDriveRequest(std::u16string_view root, WORD pathRoom);
// command 6, the file count, then each handset path. At most 65535 paths of at most 65535 units
// each (std::length_error otherwise: a caller sizes its batches far below that).
Request FetchFilesRequest(std::span<const std::u16string_view> handsetPaths);

// Writes a whole request; the socket's status (negative = the exchange ends).
HRESULT WriteRequest(ImRouterSock* socket, std::span<const BYTE> request);

// The last reply read from the socket.
struct HandsetReply {
  DWORD status = 0;               // only the low byte is used: 0 = success
  std::vector<BYTE> payload;      // as inflated (empty while `inflating` holds it)
  // A compressed payload read to be inflated as it is parsed (ReplyInflation::kAsParsed).
  std::unique_ptr<InflatingWindow> inflating;
  std::size_t cursor = 0;         // parse position in payload
  // The payload could not be restored: it did not inflate, inflated to another length than the
  // frame announced, or announced more than kMaxReplyPayload. Parsing it fails with 38.
  bool payloadDamaged = false;

  BYTE StatusByte() const { return static_cast<BYTE>(status & 0xFF); }
  void Clear();
};

// How a compressed payload is restored: whole when it is read, or a window at a time while it
// is parsed (a drive's listing, which may be tens of megabytes inflated). Either way a payload
// that does not inflate to exactly its announced length is damaged before any of it is parsed.
enum class ReplyInflation { kWhole, kAsParsed };

// Reads the pending reply into `reply` (the previous one is dropped): the HRESULT of the last
// Read; E_FAIL when the pending reply is shorter than the 8 bytes of its frame.
HRESULT ReceiveReply(ImRouterSock* socket, HandsetReply& reply, ReplyInflation inflation = ReplyInflation::kWhole);

// A cursor over the reply's payload from its current parse position. Throws ReplyEndedEarly
// at once when the payload is damaged.
PayloadCursor ReplyCursor(HandsetReply& reply);
// The same from `position`, which the cursor keeps up to date. Over a payload inflated as it is
// parsed, `position` must lie in what the window still holds (see InflatingWindow::Pin).
PayloadCursor ReplyCursorAt(HandsetReply& reply, std::size_t& position);

// The Win32 code of a handset status byte (read as signed): 0 for 0, 31 for any value the
// table does not name.
DWORD MapHandsetError(BYTE status);

}  // namespace dab::engine
