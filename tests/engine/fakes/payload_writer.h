#pragma once
// Builds reply frames and drive listings byte by byte, as the handset's backup program sends
// them.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/time/filetime.h"

namespace dab::engine::testing {

using Bytes = std::vector<BYTE>;

struct PayloadWriter {
  Bytes bytes;
  PayloadWriter& Byte(BYTE v) {
    bytes.push_back(v);
    return *this;
  }
  PayloadWriter& Word(WORD v) { return Byte(static_cast<BYTE>(v)).Byte(static_cast<BYTE>(v >> 8)); }
  PayloadWriter& Dword(DWORD v) { return Word(static_cast<WORD>(v)).Word(static_cast<WORD>(v >> 16)); }
  PayloadWriter& Qword(std::uint64_t v) { return Dword(static_cast<DWORD>(v)).Dword(static_cast<DWORD>(v >> 32)); }
  PayloadWriter& Text(const std::u16string& text) {
    Word(static_cast<WORD>(text.size()));
    for (char16_t c : text) Word(c);
    return *this;
  }
};

// One entry of a listing: a file, or a folder with its entries.
struct Node {
  std::u16string name;
  bool folder = false;
  std::vector<Node> children;
  FILETIME modified{};
  DWORD size = 0;
  std::u16string type = u"file";
  DWORD attributes = 0x20;
};

inline Node File(std::u16string name, FILETIME modified = {}, DWORD size = 0) {
  Node n;
  n.name = std::move(name);
  n.modified = modified;
  n.size = size;
  return n;
}
inline Node Folder(std::u16string name, std::vector<Node> children = {}) {
  Node n;
  n.name = std::move(name);
  n.folder = true;
  n.attributes = 0x10;
  n.children = std::move(children);
  return n;
}

inline std::uint64_t ToHandsetTime(FILETIME ft) {
  return time::ToTicks(ft) / 10 + static_cast<std::uint64_t>(time::kHandsetTimeK);
}

inline void WriteListing(PayloadWriter& out, const std::vector<Node>& entries) {
  out.Word(static_cast<WORD>(entries.size()));
  for (const Node& n : entries) {
    out.Text(n.name).Dword(n.attributes);
    if (n.folder) {
      WriteListing(out, n.children);
    } else {
      out.Qword(ToHandsetTime(n.modified)).Dword(n.size).Text(n.type);
    }
  }
}

// The payload of a drive listing: the root name, the skipped value, the root's listing.
inline Bytes DriveListing(const std::u16string& rootName, const std::vector<Node>& entries) {
  PayloadWriter out;
  out.Text(rootName).Dword(0);
  WriteListing(out, entries);
  return out.bytes;
}

inline Bytes Compressed(const Bytes& payload) {
  uLongf length = compressBound(static_cast<uLong>(payload.size()));
  Bytes out(length);
  compress(out.data(), &length, payload.data(), static_cast<uLong>(payload.size()));
  out.resize(length);
  return out;
}

// A reply frame: status, the uncompressed length, the payload (compressed when asked).
inline Bytes Frame(DWORD status, const Bytes& payload, bool compress = false) {
  PayloadWriter out;
  out.Dword(status).Dword(static_cast<DWORD>(payload.size()));
  const Bytes body = compress ? Compressed(payload) : payload;
  out.bytes.insert(out.bytes.end(), body.begin(), body.end());
  return out.bytes;
}

}  // namespace dab::engine::testing
