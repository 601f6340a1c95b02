#pragma once
// The folder handset behind the handset source: the same facts the folder handset's device link
// and backup program give (names, attributes, sizes, times, types), read through HandsetFolder.

#include "handset/handset_source.h"

namespace dab::handset {

class FolderSource final : public HandsetSource {
 public:
  // `folder` outlives the source.
  explicit FolderSource(HandsetFolder* folder) : folder_(folder) {}

  HandsetStatus Drives(std::vector<SourceDrive>* drives) override;
  HandsetStatus List(const HandsetPath& folder, std::vector<EntryInfo>* entries) override;
  HandsetStatus Stat(const HandsetPath& path, EntryInfo* info) override;
  HandsetStatus Open(const HandsetPath& path, std::unique_ptr<SourceFile>* file) override;
  HandsetStatus SetAttributes(const HandsetPath& path, DWORD attributes) override;
  HandsetStatus SetLastWrite(const HandsetPath& path, FILETIME time) override;
  DWORD BaudRate() override { return folder_->manifest().baudRate; }

 private:
  HandsetFolder* folder_;
};

}  // namespace dab::handset
