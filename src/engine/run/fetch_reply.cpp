#include "engine/run/fetch_reply.h"

namespace dab::engine {
namespace {

// One chunk of the file at `index`, which expects `expected` more bytes.
FetchedPart ReadChunk(PayloadCursor& cursor, std::size_t index, bool starts, DWORD expected) {
  const DWORD length = cursor.ReadDword();
  DWORD left = expected;
  if (length > left) {
    left = length;
  } else if (length < left && cursor.Remaining() > length) {
    left = length;
  }
  FetchedPart part;
  part.kind = FetchedPart::Kind::kChunk;
  part.index = index;
  part.starts = starts;
  part.bytes = cursor.ReadBytes(length);
  part.leftAfter = left - length;
  return part;
}

}  // namespace

FetchedReply ReadFetchedReply(HandsetReply& reply, std::span<const std::size_t> requested, FetchPosition at,
                              const std::function<DWORD(std::size_t)>& sizeAt) {
  FetchedReply read;
  FetchPosition& position = read.after;
  position = at;
  // The file whose status byte or chunk is being read, for the part that says where it broke off.
  FetchedPart cut;
  cut.kind = FetchedPart::Kind::kCut;
  bool inFile = false;
  try {
    PayloadCursor cursor = ReplyCursor(reply);
    if (position.bytesLeft > 0) {
      FetchedPart part = ReadChunk(cursor, position.next, false, position.bytesLeft);
      position.bytesLeft = part.leftAfter;
      if (part.leftAfter == 0) ++position.next;
      read.parts.push_back(part);
    }
    std::size_t nextRequested = 0;
    while (!cursor.AtEnd()) {
      // More files than were asked for: the reply does not belong to this request.
      if (nextRequested >= requested.size()) throw ReplyEndedEarly();
      position.next = requested[nextRequested++];
      cut.index = position.next;
      cut.starts = false;
      inFile = true;
      if (const BYTE status = cursor.ReadByte(); status != 0) {
        FetchedPart refused;
        refused.kind = FetchedPart::Kind::kRefused;
        refused.index = position.next;
        refused.starts = true;
        refused.status = status;
        read.parts.push_back(refused);
        ++position.next;
        inFile = false;
        continue;
      }
      cut.starts = true;  // the status byte is read: the file begins
      FetchedPart part = ReadChunk(cursor, position.next, true, sizeAt(position.next));
      position.bytesLeft = part.leftAfter;
      if (part.leftAfter == 0) ++position.next;
      read.parts.push_back(part);
      inFile = false;
    }
  } catch (const ReplyEndedEarly&) {
    read.whole = false;
    if (inFile) read.parts.push_back(cut);
  }
  return read;
}

}  // namespace dab::engine
