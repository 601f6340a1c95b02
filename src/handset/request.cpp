/*
 * Turns the bytes of a request into a Request and, in the other direction, builds those bytes from
 * their fields. ParseRequest chooses by the first byte, reads the fields in order and accepts the
 * request only when nothing is left over. The Encode functions write the same fields in the same
 * order, so a change to one side needs the same change to the other.
 */
#include "handset/request.h"

namespace dab::handset {

namespace {

// A session request is exactly two bytes, so no reader is needed. Only the kind is set; the list
// and fetch fields of *request keep what they held.
HandsetStatus ParseSession(std::span<const std::uint8_t> bytes, std::uint8_t second, RequestKind kind, Request* request) {
  if (bytes.size() != 2 || bytes[1] != second) return kErrArgument;
  request->kind = kind;
  return kErrNone;
}

}  // namespace

HandsetStatus ParseRequest(std::span<const std::uint8_t> bytes, Request* request) {
  if (bytes.empty()) return kErrArgument;
  ByteReader in(bytes.subspan(1));
  // The fields are gathered in a local object and moved out at the end, so a request that is
  // refused halfway leaves *request untouched.
  Request parsed;
  switch (bytes[0]) {
    case 0x00:
      return ParseSession(bytes, 0x01, RequestKind::kBeginSession, request);
    case 0x02:
      return ParseSession(bytes, 0x00, RequestKind::kEndSession, request);
    case kListDriveCommand:
      parsed.kind = RequestKind::kListDrive;
      if (!in.Text(&parsed.list.root) || !in.U16(&parsed.list.pathRoom) || !in.U32(&parsed.list.reserved1) ||
          !in.U32(&parsed.list.reserved2) || !in.U32(&parsed.list.flags))
        return kErrArgument;
      break;
    case kFetchFilesCommand: {
      parsed.kind = RequestKind::kFetchFiles;
      std::uint16_t count = 0;
      if (!in.U16(&count)) return kErrArgument;
      // Every path needs at least its 2-byte length: a count beyond that is refused before any
      // memory is set aside for it.
      if (std::size_t{count} * 2 > in.Remaining()) return kErrArgument;
      // A count of 3 with 5 bytes left was refused above, since 3 * 2 = 6. A count of 0 passes and
      // gives an empty list.
      parsed.fetch.paths.resize(count);
      for (std::u16string& path : parsed.fetch.paths) {
        if (!in.Text(&path)) return kErrArgument;
      }
      break;
    }
    default:
      return kErrNotSupported;
  }
  if (!in.AtEnd()) return kErrArgument;
  *request = std::move(parsed);
  return kErrNone;
}

Bytes EncodeBeginSession() { return {0x00, 0x01}; }
Bytes EncodeEndSession() { return {0x02, 0x00}; }

Bytes EncodeListDriveRequest(const ListDriveRequest& request) {
  ByteWriter out;
  out.U8(kListDriveCommand);
  out.Text(request.root);
  out.U16(request.pathRoom);
  out.U32(request.reserved1);
  out.U32(request.reserved2);
  out.U32(request.flags);
  return out.Take();
}

Bytes EncodeFetchFilesRequest(const std::vector<std::u16string>& paths) {
  ByteWriter out;
  out.U8(kFetchFilesCommand);
  out.U16(static_cast<std::uint16_t>(paths.size()));
  for (const std::u16string& path : paths) out.Text(path);
  return out.Take();
}

}  // namespace dab::handset
