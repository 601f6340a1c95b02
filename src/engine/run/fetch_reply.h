#pragma once
// One reply to a batched fetch request, read through before anything is done with it: which
// files it refuses, which bytes it carries for which file, and where the fetch stands after it.
// Knowing where the fetch stands lets the next request go out while this reply's files are
// written.
//
// A reply holds, for each file of the request in turn, a status byte (not 0: the handset refuses
// the file) or a 0 followed by a chunk: a 32-bit length and that many bytes. A reply may open with
// the rest of the file in progress (a chunk without status byte). A chunk longer than expected is
// taken whole; a shorter one followed by more data ends its file (it shrank on the handset); a
// shorter one that ends the reply continues in the next.

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "engine/protocol/handset_protocol.h"
#include "platform/base/win_types.h"

namespace dab::engine {

struct FetchedPart {
  enum class Kind {
    kRefused,  // the handset's status byte for the file is not 0
    kChunk,    // bytes of the file
    kCut,      // the reply broke off in this file
  };
  Kind kind = Kind::kChunk;
  std::size_t index = 0;          // the file's CopyList index
  bool starts = false;            // its status byte is in this reply (else it goes on from the last)
  BYTE status = 0;                // kRefused
  std::span<const BYTE> bytes;    // kChunk
  DWORD leftAfter = 0;            // kChunk: the bytes of the file still to come after it
};

// Where the batched fetch stands between replies: the CopyList index of the file in progress or
// of the next one to look at, and the bytes the file in progress still expects (0 between files).
struct FetchPosition {
  std::size_t next = 0;
  DWORD bytesLeft = 0;
};

struct FetchedReply {
  std::vector<FetchedPart> parts;
  // False when the reply is damaged, ends early or holds more files than were asked for: the
  // parts before that point stand, and the fetch stops after them.
  bool whole = true;
  FetchPosition after;  // where the fetch stands after the reply (when whole)
};

// Reads `reply` from its parse position, for the files `requested` (CopyList indexes, in order),
// from position `at`; `sizeAt` gives a file's size as the scan listed it.
FetchedReply ReadFetchedReply(HandsetReply& reply, std::span<const std::size_t> requested, FetchPosition at,
                              const std::function<DWORD(std::size_t)>& sizeAt);

}  // namespace dab::engine
