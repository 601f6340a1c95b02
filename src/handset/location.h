#pragma once
// The two sides a device-link operation works on, behind one face so that copies run the same
// way in every direction: the handset (paths into the handset folder) and the PC (paths through
// the platform file layer). Every operation answers a Win32 error number.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "handset/handset_folder.h"
#include "platform/base/win_types.h"

namespace dab::handset {

class Handset;

class FileReader {
 public:
  virtual ~FileReader() = default;
  virtual DWORD Read(std::span<std::uint8_t> buffer, std::size_t* got) = 0;
};

// Writes beside its target; Commit puts the finished file in the target's place. A writer
// dropped without Commit leaves the target as it was.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  virtual DWORD Write(std::span<const std::uint8_t> data) = 0;
  virtual DWORD Commit() = 0;
};

class Location {
 public:
  virtual ~Location() = default;

  virtual DWORD Stat(std::u16string_view path, EntryInfo* info) = 0;
  // `pattern` is a folder, a backslash and a name pattern ("C:\Documents\*.*"). An existing
  // folder with nothing that matches gives 0 and no entries.
  virtual DWORD Enumerate(std::u16string_view pattern, std::vector<EntryInfo>* entries) = 0;
  // Enumerate with only the kinds of the attributes (files::KindAttributes): a location that keeps
  // more beside an entry's status (the PC) need not read it.
  virtual DWORD EnumerateKinds(std::u16string_view pattern, std::vector<EntryInfo>* entries);
  virtual DWORD OpenRead(std::u16string_view path, std::unique_ptr<FileReader>* reader) = 0;
  // A new content for the file at `path` (refused where the target is a folder or read-only,
  // or its folder is missing).
  virtual DWORD CreateWrite(std::u16string_view path, std::unique_ptr<FileWriter>* writer) = 0;
  virtual DWORD SetLastWrite(std::u16string_view path, FILETIME time) = 0;
  virtual DWORD SetAttributes(std::u16string_view path, DWORD attributes) = 0;
  virtual DWORD DeleteFile(std::u16string_view path) = 0;
  virtual DWORD CreateDirectory(std::u16string_view path) = 0;
  virtual DWORD RemoveDirectory(std::u16string_view path) = 0;
  // True for the PC's own files, which a copy within the PC hands to the platform's copy (a
  // reflink or an in-kernel copy where the file system can).
  virtual bool IsPcFiles() const { return false; }
};

// The handset's side: its folder for a folder handset, its handset source otherwise.
std::unique_ptr<Location> MakeDeviceLocation(std::shared_ptr<Handset> handset);
std::unique_ptr<Location> MakeSourceLocation(std::shared_ptr<Handset> handset);
std::unique_ptr<Location> MakePcLocation();

}  // namespace dab::handset
