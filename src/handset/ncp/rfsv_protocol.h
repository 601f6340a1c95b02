#pragma once
// The 32-bit EPOC remote file service as it travels through ncpd. A request is a 16-bit command,
// a 16-bit serial number and the command's fields; its response is the word 0x11, the request's
// serial number, a 32-bit status (epoc_errors.h) and the answer's fields. Numbers are
// little-endian, names 8-bit text (epoc_text.h) with a 16-bit length before them, times 64-bit
// microseconds since year 0 on the handset's own clock (its local time).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "handset/byte_io.h"

namespace dab::handset::ncp {

inline constexpr char kInfoCommand[] = "NCP$INFO";   // which handset: "Series 5" for 32-bit EPOC
inline constexpr char kSpeedCommand[] = "NCP$GSPD";  // status byte and the link's baud rate
inline constexpr char kFileService[] = "SYS$RFSV";
inline constexpr char kProcedureService[] = "SYS$RPCS";
inline constexpr char kEpocHandset[] = "Series 5";
inline constexpr char kNoHandset[] = "No Psion Detected";
inline constexpr char kConnected[] = "Ok";

inline constexpr std::uint16_t kResponse = 0x11;

enum RfsvCommand : std::uint16_t {
  kCloseHandle = 0x01,
  kOpenDir = 0x10,
  kReadDir = 0x12,
  kGetDriveList = 0x13,
  kDriveInfo = 0x14,
  kOpenFile = 0x16,
  kReadFile = 0x18,
  kWriteFile = 0x19,
  kDelete = 0x1b,
  kRemoteEntry = 0x1c,
  kRename = 0x1f,
  kMakeFolders = 0x20,
  kRemoveFolder = 0x21,
  kSetAttributes = 0x22,
  kAttributes = 0x23,
  kSetModified = 0x24,
  kModified = 0x25,
  kCreateFile = 0x29,
  kReplaceFile = 0x2a,
};

// Attribute bits of the file service; the first five are those of Win32.
inline constexpr std::uint32_t kEpocReadOnly = 0x0001;
inline constexpr std::uint32_t kEpocHidden = 0x0002;
inline constexpr std::uint32_t kEpocSystem = 0x0004;
inline constexpr std::uint32_t kEpocDirectory = 0x0010;
inline constexpr std::uint32_t kEpocArchive = 0x0020;
inline constexpr std::uint32_t kEpocNormal = 0x0080;
inline constexpr std::uint32_t kEpocSettable = kEpocReadOnly | kEpocHidden | kEpocSystem | kEpocArchive;
inline constexpr std::uint32_t kEpocGetUids = 0x10000000;  // OPEN_DIR: list the UIDs too

// Open modes.
inline constexpr std::uint32_t kShareReaders = 0x0001;
inline constexpr std::uint32_t kBinary = 0x0000;
inline constexpr std::uint32_t kShareExclusive = 0x0000;
inline constexpr std::uint32_t kReadWrite = 0x0200;

// The most a READ_FILE asks for at once.
inline constexpr std::uint32_t kReadChunk = 2000;
// How much of a READ_DIR answer the service fills with entries.
inline constexpr std::size_t kDirectoryAnswer = 1900;

// One entry of a directory listing (READ_DIR) or REMOTE_ENTRY:
//   0 short-name length, 4 attributes, 8 size, 12 modified (low, high), 20 the three UIDs,
//   32 name length, 36 the name, then the short name, each padded to 4 bytes.
struct RfsvEntry {
  std::string name;
  std::uint32_t attributes = 0;
  std::uint32_t size = 0;
  std::uint64_t modified = 0;
  std::array<std::uint32_t, 3> uids{};
};

void WriteEntry(ByteWriter& out, const RfsvEntry& entry);
// The entry at *offset, which moves past it; nothing when it runs past the data.
std::optional<RfsvEntry> ReadEntry(std::span<const std::uint8_t> data, std::size_t* offset);

std::uint32_t LoadU32(std::span<const std::uint8_t> data, std::size_t offset);
std::uint16_t LoadU16(std::span<const std::uint8_t> data, std::size_t offset);

}  // namespace dab::handset::ncp
