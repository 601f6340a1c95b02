#pragma once
// Where a restore writes: a folder of this computer (a tree DIR\C\..., one folder per drive
// letter, so that the tree is itself a folder handset), or the handset, through the device link.

#include <memory>
#include <string>
#include <string_view>

#include "interfaces/device_link.h"
#include "platform/base/com_ptr.h"
#include "platform/files/pc_files.h"

namespace dab::tools {

class RestoreTarget {
 public:
  struct Existing {
    bool exists = false;
    bool folder = false;
    FILETIME lastWrite{};
    DWORD attributes = 0;
  };

  virtual ~RestoreTarget() = default;
  // Where the handset file `handsetPath` ("C:\Documents\a.txt") goes.
  virtual std::u16string TargetOf(std::u16string_view handsetPath) const = 0;
  // The target as people read it (a host path, or the handset path).
  virtual std::string Shown(std::u16string_view target) const = 0;
  // What stands at the target now; a Win32 error other than "not found" when that cannot be said.
  virtual DWORD Look(const std::u16string& target, Existing* existing) = 0;
  // Makes the folder and every missing folder above it.
  virtual DWORD MakeFolders(const std::u16string& folder) = 0;
  // Writes the copy at `copyPath` (a PC path) to the target with its contents, its last-write
  // time and `attributes` (the copy's own), replacing what is there (a read-only file too).
  virtual DWORD WriteFile(const std::u16string& copyPath, const std::u16string& target, DWORD attributes) = 0;
  // True when Look, MakeFolders and WriteFile may be called from several threads at once, for
  // different targets.
  virtual bool TakesSeveralAtOnce() const { return false; }
};

// DIR\<drive letter>\<rest of the handset path>, through the platform's files. `folder` is a PC
// path ("Z:\home\ann\restored").
std::unique_ptr<RestoreTarget> MakeFolderTarget(std::u16string folder);
// The handset itself: CopyFile from LocationPc to LocationDevice, then SetAttributes.
std::unique_ptr<RestoreTarget> MakeHandsetTarget(ComPtr<IDeviceLink> link);

}  // namespace dab::tools
