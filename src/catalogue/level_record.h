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
  LONG checkSum = -1;     // the sum of the copy's bytes (copy_checksum.h); -1: not known
};

// The record tells a copy of `size` bytes last written at `lastWrite`: the size and date that
// recording that copy now would give.
bool RecordTellsCopy(const LevelRecord& record, std::uint64_t size, const FILETIME& lastWrite);
// The record's date is that of a copy last written at `lastWrite` (whatever its size).
bool RecordDatesCopy(const LevelRecord& record, const FILETIME& lastWrite);

}  // namespace dab::catalogue
