/*
 * Decodes what the backup program sends and plays the fetching side against it. A reply goes
 * through DecodeReply first, which strips the header and undoes compression; its payload is then
 * either a listing, read recursively into a tree, or fetch data. RunEngineFetch keeps requesting
 * until each file of the copy list is completed or refused, carrying an unfinished file over from
 * one reply to the next.
 */
#pragma once
// The engine's side of the handset protocol, for tests: the reply frame, the listing and the
// batched fetch, read by the rules the engine follows.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "handset/backup_program.h"
#include "handset/byte_io.h"
#include "handset/reply_frame.h"
#include "handset/request.h"

namespace dab::test {

using handset::Bytes;

struct DecodedReply {
  std::int32_t status = 0;
  std::uint32_t uncompressedLength = 0;
  bool compressed = false;
  std::size_t wireLength = 0;  // payload bytes as sent
  Bytes payload;               // after decompression
};

// No flag in the frame tells whether the payload is compressed. It is taken as plain when its wire
// size equals the announced length and as compressed otherwise: 3 bytes announced and 3 sent is
// plain, 40000 announced and 200 sent is inflated. An empty payload with length 0 is therefore
// plain.
inline std::optional<DecodedReply> DecodeReply(std::span<const std::uint8_t> reply) {
  handset::ByteReader in(reply);
  DecodedReply decoded;
  std::uint32_t status = 0;
  if (!in.U32(&status) || !in.U32(&decoded.uncompressedLength)) return std::nullopt;
  decoded.status = static_cast<std::int32_t>(status);
  // The two reads above prove the header is there, so subspan stays within the reply.
  const auto wire = reply.subspan(handset::kReplyHeaderSize);
  decoded.wireLength = wire.size();
  if (wire.size() == decoded.uncompressedLength) {
    decoded.payload.assign(wire.begin(), wire.end());
    return decoded;
  }
  auto inflated = handset::Decompress(wire, decoded.uncompressedLength);
  if (!inflated) return std::nullopt;
  decoded.compressed = true;
  decoded.payload = std::move(*inflated);
  return decoded;
}

// A folder carries only a name, attributes and children on the wire; time, size and type are read
// for files alone and keep their defaults in a folder.
struct ListedEntry {
  std::u16string name;
  std::uint32_t attributes = 0;
  std::int64_t handsetTime = 0;
  std::uint32_t size = 0;
  std::u16string type;
  std::vector<ListedEntry> children;
  bool IsFolder() const { return (attributes & 0x10) != 0; }
};

struct ParsedListing {
  std::u16string root;
  std::uint32_t value = 0;
  std::vector<ListedEntry> entries;
  const ListedEntry* Find(std::u16string_view path) const {  // "Documents\a.txt"
    const std::vector<ListedEntry>* level = &entries;
    const ListedEntry* found = nullptr;
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find(u'\\', start);
      if (end == std::u16string_view::npos) end = path.size();
      const std::u16string_view name = path.substr(start, end - start);
      found = nullptr;
      for (const ListedEntry& e : *level) {
        if (e.name == name) found = &e;
      }
      if (!found) return nullptr;
      level = &found->children;
      start = end + 1;
    }
    return found;
  }
};

// Reads a 16-bit count and that many entries, depth first: the contents of a folder come right
// after its attributes, before its next sibling. On false, entries may already hold part of the
// level.
inline bool ReadFolder(handset::ByteReader& in, std::vector<ListedEntry>* entries) {
  std::uint16_t count = 0;
  if (!in.U16(&count)) return false;
  for (std::uint16_t i = 0; i < count; ++i) {
    ListedEntry e;
    if (!in.Text(&e.name) || !in.U32(&e.attributes)) return false;
    if (e.IsFolder()) {
      if (!ReadFolder(in, &e.children)) return false;
    } else {
      std::uint64_t time = 0;
      if (!in.U64(&time) || !in.U32(&e.size) || !in.Text(&e.type)) return false;
      e.handsetTime = static_cast<std::int64_t>(time);
    }
    entries->push_back(std::move(e));
  }
  return true;
}

inline std::optional<ParsedListing> ParseListing(std::span<const std::uint8_t> payload) {
  handset::ByteReader in(payload);
  ParsedListing listing;
  // Bytes left after the tree make the listing invalid, so a wrong count cannot pass unnoticed.
  if (!in.Text(&listing.root) || !in.U32(&listing.value) || !ReadFolder(in, &listing.entries) || !in.AtEnd())
    return std::nullopt;
  return listing;
}

// The batched fetch as the engine runs it: requests sized by the listed sizes within 40,934
// bytes, chunks read by the engine's rules.
struct CopyItem {
  std::u16string path;
  std::uint32_t size = 0;  // as the listing announced it
};

struct FetchOutcome {
  std::map<std::u16string, std::string> files;        // completed files
  std::map<std::u16string, std::int8_t> refused;      // status bytes
  std::vector<std::size_t> requestCounts;             // files listed per request
  std::vector<std::size_t> payloadSizes;              // uncompressed
  std::string error;                                  // empty when the fetch ended well
};

// Between rounds, next is the file being worked on and left the bytes of it still expected; left
// is 0 when no file is open. The limit on requests stops a program that keeps answering without
// moving the list forward.
inline FetchOutcome RunEngineFetch(handset::BackupProgram& program, const std::vector<CopyItem>& list,
                                   int maxRequests = 1000) {
  FetchOutcome outcome;
  std::size_t next = 0;
  std::uint64_t left = 0;
  std::string data;
  for (int round = 0;; ++round) {
    if (left == 0 && next == list.size()) return outcome;
    if (round == maxRequests) {
      outcome.error = "the fetch does not end";
      return outcome;
    }
    // An open file was named in an earlier request, so new paths start behind it. With nothing new
    // to name, the request has no paths and only asks for the rest.
    const std::size_t start = left > 0 ? next + 1 : next;
    // The rest of an open file needs 4 bytes for its chunk length, hence 40934 - 4 = 40930. With
    // 30000 bytes left, 10930 remain for new files; above 40930 the budget of 4 lets no path in.
    long long budget = left == 0 ? 40934 : left > 40930 ? 4 : 40930 - static_cast<long long>(left);
    std::vector<std::u16string> paths;
    for (std::size_t i = start; budget > 5 && i < list.size(); ++i) {
      paths.push_back(list[i].path);
      // Each file costs its size plus a status byte and a 4-byte length. The last one may overdraw
      // the budget: two files of 30000 leave 10929 and then -19076, and both are requested.
      budget -= static_cast<long long>(list[i].size) + 5;
    }
    outcome.requestCounts.push_back(paths.size());
    const Bytes reply = program.Handle(handset::EncodeFetchFilesRequest(paths));
    auto decoded = DecodeReply(reply);
    if (!decoded) {
      outcome.error = "a reply that does not decode";
      return outcome;
    }
    if (decoded->status != 0) {
      outcome.error = "reply status " + std::to_string(decoded->status);
      return outcome;
    }
    const Bytes& p = decoded->payload;
    outcome.payloadSizes.push_back(p.size());
    std::size_t cursor = 0;
    // Takes one length-prefixed chunk at the cursor and adds it to the open file. When left
    // reaches 0 the file is stored and next moves on.
    auto chunk = [&]() -> bool {
      if (p.size() - cursor < 4) return false;
      const std::uint32_t length = static_cast<std::uint32_t>(p[cursor] | (p[cursor + 1] << 8) | (p[cursor + 2] << 16) |
                                                              (static_cast<std::uint32_t>(p[cursor + 3]) << 24));
      cursor += 4;
      // The listed size is only a forecast. A longer chunk replaces it, and a shorter one ends the
      // file if more data follows. With 10 expected and 7 received, the file is complete at 7 when
      // something follows; otherwise 3 bytes are due in the next reply.
      const bool follows = cursor + length < p.size();
      if (length > left) left = length;
      else if (length < left && follows) left = length;
      if (p.size() - cursor < length) return false;
      data.append(reinterpret_cast<const char*>(p.data() + cursor), length);
      cursor += length;
      left -= length;
      if (left == 0) {
        outcome.files[list[next].path] = data;
        data.clear();
        ++next;
      }
      return true;
    };
    // The continuation of an open file leads the reply and has no status byte in front.
    if (left > 0 && !chunk()) {
      outcome.error = "reply ended early (38)";
      return outcome;
    }
    // A file still open after its chunk means the payload is used up, so each pass starts at a
    // status byte.
    while (cursor < p.size()) {
      if (next >= list.size()) {
        outcome.error = "data past the end of the copy list";
        return outcome;
      }
      const auto status = static_cast<std::int8_t>(p[cursor++]);
      // A refused file has no chunk behind its status, so the next byte belongs to the following
      // file.
      if (status != 0) {
        outcome.refused[list[next].path] = status;
        ++next;
        continue;
      }
      left = list[next].size;
      data.clear();
      if (!chunk()) {
        outcome.error = "reply ended early (38)";
        return outcome;
      }
    }
  }
}

}  // namespace dab::test
