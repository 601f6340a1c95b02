#pragma once
// The handset file service's status codes (32-bit, negative) and the Win32 error numbers the
// engine understands for them: the same table the engine applies to the backup program's status
// bytes, since both come from the handset's operating system.

#include <cstdint>

#include "platform/base/win_types.h"

namespace dab::handset::ncp {

inline constexpr std::int32_t kEpocNone = 0;
inline constexpr std::int32_t kEpocNotFound = -1;
inline constexpr std::int32_t kEpocGeneral = -2;
inline constexpr std::int32_t kEpocNotSupported = -5;
inline constexpr std::int32_t kEpocArgument = -6;
inline constexpr std::int32_t kEpocBadHandle = -8;
inline constexpr std::int32_t kEpocPathNotFound = -12;
inline constexpr std::int32_t kEpocNotReady = -18;
inline constexpr std::int32_t kEpocAccessDenied = -21;
inline constexpr std::int32_t kEpocEndOfFile = -25;
inline constexpr std::int32_t kEpocBadName = -28;
inline constexpr std::int32_t kEpocCouldNotConnect = -34;
inline constexpr std::int32_t kEpocDisconnected = -36;

DWORD Win32FromEpoc(std::int32_t status);

}  // namespace dab::handset::ncp
