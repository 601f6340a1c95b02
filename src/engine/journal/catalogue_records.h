#pragma once
// CatalogueRecords: the four record operations the backup run asks of the catalogue, in terms of
// PC paths. Each answers whether the catalogue took the update; a false answer after a completed
// file operation is what the recovery journal is for. The run reaches the engine's catalogue
// object through this interface, so the journal, the transfer and the archive levels can be
// exercised against a catalogue that refuses chosen updates.

#include <string_view>

#include "platform/base/win_types.h"

namespace dab::engine {

struct CatalogueRecords {
  virtual bool AddFileRecord(std::u16string_view pcPath, std::u16string_view handsetPath,
                             std::u16string_view deviceName, std::u16string_view fileType, LONG checksum,
                             std::u16string_view versionText) = 0;
  virtual bool CopyFileRecord(std::u16string_view deviceName, std::u16string_view pcPath,
                              std::u16string_view newPcPath) = 0;
  virtual bool MoveFileRecord(std::u16string_view deviceName, std::u16string_view pcPath,
                              std::u16string_view newPcPath) = 0;
  virtual bool RemoveFileRecord(std::u16string_view deviceName, std::u16string_view pcPath) = 0;

 protected:
  ~CatalogueRecords() = default;
};

}  // namespace dab::engine
