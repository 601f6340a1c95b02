#pragma once
// A record as the listing of a whole archive level gives it: where its copy lies and what the
// record says of it, enough to tell whether it still tells the copy there.

#include <cstdint>
#include <string>

#include "platform/base/win_types.h"
#include "platform/time/filetime.h"

namespace dab::catalogue {

struct LevelRecord {
  std::u16string pcPath;  // below the DataPath of now
  std::u16string fileType;
  LONG fileSize = 0;
  double fileDate = 0.0;  // OLE Automation date, local time
};

// The record tells a copy of `size` bytes last written at `lastWrite`: the size and date that
// recording that copy now would give.
bool RecordTellsCopy(const LevelRecord& record, std::uint64_t size, const FILETIME& lastWrite);

}  // namespace dab::catalogue
