#pragma once
// IPcMoves: an interface a device link may offer besides IDeviceLink (asked for with
// QueryInterface): moving a PC file or folder tree to another PC path by renaming it. The archive
// levels shift their copies with it, so a shift costs a rename per level instead of a copy of
// every byte. A device link that does not offer it is used as IDeviceLink describes: each level's
// copy is then copied up.

#include "interfaces/device_link.h"

inline constexpr IID IID_IPcMoves = dab::MakeGuid("{DA00010D-B417-4DBE-A13A-AB798F48E4FD}");

struct IPcMoves : IUnknown {
  static constexpr IID kIid = IID_IPcMoves;

  // Moves the file or folder `source` (LocationPc) to `target` (LocationPc), whose folder exists.
  // A file at the target is replaced at once (a read-only one is refused with 5); a folder there,
  // or a folder moved onto a file, is refused (5). The entry keeps its times and attributes. 0
  // when moved; ERROR_NOT_SAME_DEVICE (17) when the two paths are on different file systems and
  // the move would be a copy (nothing has changed: the caller copies); otherwise a Win32 status,
  // and nothing has moved.
  virtual LONG DAB_COM_CALL MovePcEntry(const LocatedPath* source, const LocatedPath* target) = 0;  // 3

 protected:
  ~IPcMoves() = default;
};
