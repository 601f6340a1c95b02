#pragma once
// A change of a copy on disk that is under way, as the catalogue keeps it (a row of
// TPendingChange) and as the engine notes and finishes it: one type for both. What the fields
// mean depends on the action (the engine's pending_changes.h).

#include <cstdint>
#include <string>

#include "platform/base/win_types.h"

namespace dab::catalogue {

struct PendingChange {
  LONG id = 0;
  LONG action = 0;
  std::u16string pcPath;
  std::u16string handsetPath;
  std::u16string fileType;
  std::u16string versionText;
  std::int64_t fileSize = -1;  // -1: not known
  std::int64_t fileTime = 0;   // FILETIME ticks; 0: not known
  std::int64_t checksum = -1;  // -1: not known (a checksum is 32 bits, unsigned)
  DWORD attributes = 0;
  LONG level = 0;
  LONG step = 0;
};

}  // namespace dab::catalogue
