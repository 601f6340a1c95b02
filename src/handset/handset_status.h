#pragma once
// The handset's own status codes (signed bytes on the wire), as the handset's operating system
// numbers them. The engine maps them to Win32 error numbers.

#include <cstdint>

namespace dab::handset {

using HandsetStatus = std::int8_t;

inline constexpr HandsetStatus kErrNone = 0;
inline constexpr HandsetStatus kErrNotFound = -1;        // file not found
inline constexpr HandsetStatus kErrNotSupported = -5;    // unknown request
inline constexpr HandsetStatus kErrArgument = -6;        // malformed request
inline constexpr HandsetStatus kErrAlreadyExists = -11;  // the name is taken
inline constexpr HandsetStatus kErrPathNotFound = -12;   // a folder on the path is missing
inline constexpr HandsetStatus kErrInUse = -14;          // the file changed while it was served
inline constexpr HandsetStatus kErrNotReady = -18;       // no such drive
inline constexpr HandsetStatus kErrAccessDenied = -21;   // unreadable, or a folder
inline constexpr HandsetStatus kErrWrite = -23;          // a write failed
inline constexpr HandsetStatus kErrDiskFull = -26;       // no room left on the drive
inline constexpr HandsetStatus kErrBadName = -28;        // a path the handset refuses
inline constexpr HandsetStatus kErrCouldNotConnect = -34; // the handset cannot be reached
inline constexpr HandsetStatus kErrDisconnected = -36;    // the link to the handset dropped
inline constexpr HandsetStatus kErrTooBig = -40;         // a file too large for the protocol

// Whether a status means the link, not the entry asked about.
constexpr bool IsLinkFailure(HandsetStatus status) {
  return status == kErrDisconnected || status == kErrCouldNotConnect;
}

}  // namespace dab::handset
