#pragma once
// The record of a PC path as the catalogue reads it, and how it stands against the copy on disk:
// one type for the catalogue and for the engine that asks.

#include <string>

#include "platform/base/win_types.h"

namespace dab::catalogue {

// The record of a PC path, compared with the copy there (the same size and date as recording the
// copy now would give).
enum class RecordState { kNone, kMatchesCopy, kDiffersFromCopy, kRefused };

struct RecordFacts {
  std::u16string handsetPath;
  std::u16string fileType;
  std::u16string versionText;
  LONG fileSize = 0;
  double fileDate = 0.0;  // an OLE date
  LONG checksum = 0;
};

}  // namespace dab::catalogue
