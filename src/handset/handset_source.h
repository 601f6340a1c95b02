#pragma once
// The handset's files as the device link and the backup program need them: drives and their
// volume names, a folder's entries, one entry, a file's bytes, and what a restore writes back
// (files, folders, attributes and times). Two handsets stand behind it: a folder tree (FolderSource) and a real
// handset reached through plptools' ncpd (ncp/NcpSource). Every answer is a handset status
// (handset_status.h), as the handset's own file service numbers its errors.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "handset/handset_folder.h"
#include "handset/handset_path.h"
#include "handset/handset_status.h"

namespace dab::handset {

struct SourceDrive {
  char16_t letter = u'C';
  std::u16string volume;  // the handset's volume name, empty when it has none
};

// One file open for reading, from its start.
class SourceFile {
 public:
  virtual ~SourceFile() = default;
  virtual std::uint64_t Size() const = 0;
  // Fills `into` as far as the file goes; *got is short only at the file's end.
  virtual HandsetStatus Read(std::span<std::uint8_t> into, std::size_t* got) = 0;
};

// A file being written, from empty; Commit ends it. One dropped without Commit is left as far as
// it got (the device link writes beside its target and renames it into place).
class SourceSink {
 public:
  virtual ~SourceSink() = default;
  virtual HandsetStatus Write(std::span<const std::uint8_t> data) = 0;
  virtual HandsetStatus Commit() = 0;
};

class HandsetSource {
 public:
  virtual ~HandsetSource() = default;

  virtual HandsetStatus Drives(std::vector<SourceDrive>* drives) = 0;
  // The entries of a folder (a drive root included), in the handset's order.
  virtual HandsetStatus List(const HandsetPath& folder, std::vector<EntryInfo>* entries) = 0;
  virtual HandsetStatus Stat(const HandsetPath& path, EntryInfo* info) = 0;
  virtual HandsetStatus Open(const HandsetPath& path, std::unique_ptr<SourceFile>* file) = 0;
  virtual HandsetStatus SetAttributes(const HandsetPath& path, DWORD attributes) = 0;
  virtual HandsetStatus SetLastWrite(const HandsetPath& path, FILETIME time) = 0;
  // A new, empty file at `path` in place of any file there (its folder must exist).
  virtual HandsetStatus Create(const HandsetPath& path, std::unique_ptr<SourceSink>* sink) = 0;
  // `to` must not exist yet.
  virtual HandsetStatus Rename(const HandsetPath& from, const HandsetPath& to) = 0;
  virtual HandsetStatus Delete(const HandsetPath& path) = 0;
  // The folder and any folder above it that is missing.
  virtual HandsetStatus MakeFolder(const HandsetPath& path) = 0;
  // An empty folder.
  virtual HandsetStatus RemoveFolder(const HandsetPath& path) = 0;
  // The link's speed in baud.
  virtual DWORD BaudRate() = 0;
};

}  // namespace dab::handset
