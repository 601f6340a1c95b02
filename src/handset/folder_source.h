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
  HandsetStatus Create(const HandsetPath& path, std::unique_ptr<SourceSink>* sink) override;
  HandsetStatus Rename(const HandsetPath& from, const HandsetPath& to) override;
  HandsetStatus Delete(const HandsetPath& path) override;
  HandsetStatus MakeFolder(const HandsetPath& path) override;
  HandsetStatus RemoveFolder(const HandsetPath& path) override;

 private:
  // Where `path` is or would be in the host folder: kErrNone with *host, or the problem. Names
  // the handset does not list (copies being written) are found where they would be made.
  HandsetStatus HostFor(const HandsetPath& path, std::filesystem::path* host, bool* exists) const;
  // Where a file `path` is written (Create on either platform): refused when a folder is there.
  HandsetStatus HostForFile(const HandsetPath& path, std::filesystem::path* host) const;

  HandsetFolder* folder_;
};

}  // namespace dab::handset
