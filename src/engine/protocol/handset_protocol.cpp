#include "engine/protocol/handset_protocol.h"

#include <zlib.h>

#include <stdexcept>

namespace dab::engine {
namespace {

void PutWord(Request& out, WORD value) {
  out.push_back(static_cast<BYTE>(value));
  out.push_back(static_cast<BYTE>(value >> 8));
}

void PutDword(Request& out, DWORD value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<BYTE>(value >> shift));
}

void PutText(Request& out, std::u16string_view text) {
  if (text.size() > 0xFFFF) throw std::length_error("a protocol text holds at most 65535 units");
  PutWord(out, static_cast<WORD>(text.size()));
  for (char16_t c : text) PutWord(out, c);
}

DWORD LittleEndianDword(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

// Whether a zlib stream gives exactly `length` bytes, inflated into a small scratch buffer whose
// bytes are let go.
bool InflatesTo(std::span<const BYTE> compressed, std::size_t length) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::vector<BYTE> scratch(64 * 1024);
  int status = Z_OK;
  while (status == Z_OK && stream.total_out <= length) {
    stream.next_out = scratch.data();
    stream.avail_out = static_cast<uInt>(scratch.size());
    status = inflate(&stream, Z_NO_FLUSH);
  }
  const bool exact = status == Z_STREAM_END && stream.total_out == length;
  inflateEnd(&stream);
  return exact;
}

// Inflates a zlib stream that must give exactly `length` bytes; false when the stream is
// damaged or gives another length. The output grows with what the stream really gives, so a
// frame that announces much more than its data holds costs no more than the data. A stream that
// would make the output grow (a drive's listing, several times its compressed size) is inflated
// twice: once to learn that it gives its length, then into a buffer of that length, so that the
// payload is never held twice while it moves to a larger buffer.
bool InflateExactly(std::span<const BYTE> compressed, std::size_t length, std::vector<BYTE>* out) {
  // One byte beyond the announced length tells "more than announced" from "exactly announced".
  const std::size_t limit = length + 1;
  const std::size_t first = std::min(limit, compressed.size() * 4 + 4096);
  const bool measured = first < limit;
  if (measured && !InflatesTo(compressed, length)) return false;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  out->assign(measured ? limit : first, 0);
  int status = Z_OK;
  while (true) {
    stream.next_out = out->data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out->size() - stream.total_out);
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK || stream.avail_out != 0 || out->size() == limit) break;
    out->resize(std::min(limit, out->size() * 2), 0);
  }
  const bool exact = status == Z_STREAM_END && stream.total_out == length;
  inflateEnd(&stream);
  out->resize(exact ? length : 0);
  return exact;
}

}  // namespace

Request BeginSessionRequest() { return {0x00, 0x01}; }
Request EndSessionRequest() { return {0x02, 0x00}; }

Request ListDriveRequest(std::u16string_view root, WORD pathRoom) {
  Request out{kListDriveCommand};
  PutText(out, root);
  PutWord(out, pathRoom);
  PutDword(out, 0);
  PutDword(out, 0);
  PutDword(out, 1);
  return out;
}

Request FetchFilesRequest(std::span<const std::u16string_view> handsetPaths) {
  if (handsetPaths.size() > 0xFFFF) throw std::length_error("a fetch request names at most 65535 files");
  Request out{kFetchFilesCommand};
  PutWord(out, static_cast<WORD>(handsetPaths.size()));
  for (std::u16string_view path : handsetPaths) PutText(out, path);
  return out;
}

HRESULT WriteRequest(ImRouterSock* socket, std::span<const BYTE> request) {
  if (!socket) return E_UNEXPECTED;
  ULONG written = 0;
  return socket->Write(request.data(), static_cast<ULONG>(request.size()), &written);
}

void HandsetReply::Clear() {
  status = 0;
  payload.clear();
  payload.shrink_to_fit();
  inflating.reset();
  cursor = 0;
  payloadDamaged = false;
}

HRESULT ReceiveReply(ImRouterSock* socket, HandsetReply& reply, ReplyInflation inflation) {
  reply.Clear();
  if (!socket) return E_UNEXPECTED;
  ULONG size = 0;
  if (HRESULT hr = socket->Read(nullptr, 0, &size); FAILED(hr)) return hr;
  if (size < 8) return E_FAIL;

  BYTE header[8] = {};
  ULONG got = 0;
  HRESULT hr = socket->Read(header, 4, &got);
  if (FAILED(hr)) return hr;
  if (got != 4) return E_FAIL;
  reply.status = LittleEndianDword(header);
  hr = socket->Read(header + 4, 4, &got);
  if (FAILED(hr)) return hr;
  if (got != 4) return E_FAIL;
  const std::size_t announced = LittleEndianDword(header + 4);

  const std::size_t payloadLength = size - 8;
  if (payloadLength == 0) {
    // An empty payload is a reply without data, unless the frame promised some.
    reply.payloadDamaged = announced != 0;
    return hr;
  }
  if (payloadLength > kMaxReplyPayload) {
    reply.payloadDamaged = true;
    return hr;
  }
  std::vector<BYTE> received(payloadLength);
  hr = socket->Read(received.data(), static_cast<ULONG>(payloadLength), &got);
  if (FAILED(hr)) return hr;
  received.resize(std::min<std::size_t>(got, payloadLength));

  if (received.size() == announced) {
    reply.payload = std::move(received);
  } else if (inflation == ReplyInflation::kAsParsed) {
    if (announced <= kMaxReplyPayload && InflatesTo(received, announced)) {
      reply.inflating = std::make_unique<InflatingWindow>(std::move(received), announced);
    } else {
      reply.payloadDamaged = true;
    }
  } else if (announced > kMaxReplyPayload || !InflateExactly(received, announced, &reply.payload)) {
    reply.payload.clear();
    reply.payloadDamaged = true;
  }
  return hr;
}

PayloadCursor ReplyCursor(HandsetReply& reply) { return ReplyCursorAt(reply, reply.cursor); }

PayloadCursor ReplyCursorAt(HandsetReply& reply, std::size_t& position) {
  if (reply.payloadDamaged) throw ReplyEndedEarly();
  if (reply.inflating) return PayloadCursor(*reply.inflating, position);
  return PayloadCursor(reply.payload, position);
}

DWORD MapHandsetError(BYTE status) {
  // As a signed byte 0xFF is -1 and gives 2, and 0xEB is -21 and gives 5.
  switch (static_cast<std::int8_t>(status)) {
    case 0: return 0;
    case -1: return 2;
    case -3: case -39: return 995;
    case -4: return 14;
    case -5: return 50;
    case -6: return 160;
    case -7: case -9: case -10: case -40: return 534;
    case -8: return 6;
    case -11: return 183;
    case -12: return 3;
    case -13: case -15: return 1067;
    case -14: case -22: return 33;
    case -16: return 170;
    case -17: return 1237;
    case -18: return 21;
    case -20: return 1392;
    case -21: return 5;
    case -23: return 29;
    case -25: return 38;
    case -26: case -43: return 112;
    case -27: return 119;
    case -28: return 123;
    case -33: return 1121;
    case -34: case -36: return 2250;
    case -35: return 2402;
    default: return 31;
  }
}

}  // namespace dab::engine
