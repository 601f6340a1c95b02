#pragma once
// The folder handset's device link: every IDeviceLink operation on both locations, handset
// paths (LocationDevice) into the handset folder and PC paths (LocationPc) through the platform
// file layer. Statuses are Win32 error numbers (2 and 3 for not found). During a copy it tells
// its event sink the percent of the current file and stops when the sink's answer says cancel.

#include <memory>

#include "handset/handset.h"
#include "handset/location.h"
#include "interfaces/device_link.h"
#include "interfaces/pc_kind_listing.h"
#include "interfaces/pc_moves.h"
#include "platform/base/com_object.h"
#include "platform/base/com_ptr.h"

namespace dab::handset {

class FolderDeviceLink final : public ComObject<IDeviceLink, IPcMoves, IPcKindListing> {
 public:
  explicit FolderDeviceLink(std::shared_ptr<Handset> handset);

  LONG DAB_COM_CALL SetEventSink(IDeviceLinkEvents* sink) override;
  LONG DAB_COM_CALL Reserved4() override { return ERROR_NOT_SUPPORTED; }
  // *status 0 while the link is up (ERROR_NOT_CONNECTED once it is down), the baud rate, 0.
  LONG DAB_COM_CALL GetLinkInfo(LONG* status, LONG* baudRate, LONG* spare) override;
  LONG DAB_COM_CALL SetTimeout(LONG value) override;
  LONG DAB_COM_CALL Reserved7() override { return ERROR_NOT_SUPPORTED; }
  // "C:\", "D:\", ... each NUL-terminated, then an empty name; ERROR_MORE_DATA when they do not fit.
  LONG DAB_COM_CALL GetDriveList(const LocatedPath* path, OLECHAR* buffer, LONG bufferLength) override;
  LONG DAB_COM_CALL GetDriveInfo(const LocatedPath* path, IDriveInfo** info) override;
  // On the handset: gives the drive this volume name for as long as the handset object lives.
  LONG DAB_COM_CALL ApplyDriveText(const LocatedPath* path, const OLECHAR* text) override;
  LONG DAB_COM_CALL Reserved11() override { return ERROR_NOT_SUPPORTED; }
  LONG DAB_COM_CALL OpenEntry(const LocatedPath* path, IDeviceLinkEntry** entry) override;
  LONG DAB_COM_CALL CopyFile(const LocatedPath* source, const LocatedPath* target, LONG overwrite) override;
  LONG DAB_COM_CALL DeleteFile(const LocatedPath* path) override;
  LONG DAB_COM_CALL Reserved15() override { return ERROR_NOT_SUPPORTED; }
  LONG DAB_COM_CALL Reserved16() override { return ERROR_NOT_SUPPORTED; }
  LONG DAB_COM_CALL SetAttributes(const LocatedPath* path, DWORD attributes) override;
  LONG DAB_COM_CALL EnumerateDirectory(const LocatedPath* pattern, IDeviceLinkEnum** items, WORD* count) override;
  LONG DAB_COM_CALL CreateDirectory(const LocatedPath* path) override;
  LONG DAB_COM_CALL RemoveDirectory(const LocatedPath* path) override;
  LONG DAB_COM_CALL CopyDirectory(const LocatedPath* folder, const LocatedPath* targetParent, LONG overwrite) override;
  LONG DAB_COM_CALL Reserved22() override { return ERROR_NOT_SUPPORTED; }
  LONG DAB_COM_CALL Reserved23() override { return ERROR_NOT_SUPPORTED; }
  LONG DAB_COM_CALL Reserved24() override { return ERROR_NOT_SUPPORTED; }
  LONG DAB_COM_CALL Reserved25() override { return ERROR_NOT_SUPPORTED; }
  LONG DAB_COM_CALL Reserved26() override { return ERROR_NOT_SUPPORTED; }
  // Words: connected (1 or 0), requests answered, baud rate, timeout.
  LONG DAB_COM_CALL GetLinkState(const DWORD** block) override;
  LONG DAB_COM_CALL Reserved28() override { return ERROR_NOT_SUPPORTED; }
  LONG DAB_COM_CALL Reserved29() override { return ERROR_NOT_SUPPORTED; }
  LONG DAB_COM_CALL Reserved30() override { return ERROR_NOT_SUPPORTED; }
  LONG DAB_COM_CALL Reserved31() override { return ERROR_NOT_SUPPORTED; }
  LONG DAB_COM_CALL Reserved32() override { return ERROR_NOT_SUPPORTED; }
  LONG DAB_COM_CALL Reserved33() override { return ERROR_NOT_SUPPORTED; }
  // Mode 2: writes a description of the handset (handset.txt) into the PC folder, creating the
  // folder as needed. Any other mode is ERROR_INVALID_PARAMETER.
  LONG DAB_COM_CALL BackupConfiguration(LONG mode, const LocatedPath* pcFolder) override;

  // IPcMoves: a rename within the PC's file system. A copy-fail fault of the plan for either
  // path fails the move as it fails a copy (archiving moves what it once copied).
  LONG DAB_COM_CALL MovePcEntry(const LocatedPath* source, const LocatedPath* target) override;
  // IPcKindListing: EnumerateDirectory of a PC folder without the stored attributes.
  LONG DAB_COM_CALL EnumerateKinds(const LocatedPath* pattern, IDeviceLinkEnum** items, WORD* count) override;

 private:
  struct Place {
    Location* location = nullptr;
    std::u16string path;
  };
  // 0, or ERROR_INVALID_PARAMETER for a missing argument or an unknown location, and
  // ERROR_FILENAME_EXCED_RANGE for a path without its NUL within 260 characters.
  DWORD Unpack(const LocatedPath* located, Place* place) const;
  bool ReportProgress(LONG percent);
  DWORD Copy(const LocatedPath* source, const LocatedPath* target, LONG overwrite, bool tree);
  // EnumerateDirectory's work, with the whole attributes or (kinds) only those of Location::EnumerateKinds.
  LONG Enumerate(const LocatedPath* pattern, bool kinds, IDeviceLinkEnum** items, WORD* count);

  std::shared_ptr<Handset> handset_;
  std::unique_ptr<Location> device_;
  std::unique_ptr<Location> pc_;
  ComPtr<IDeviceLinkEvents> sink_;
};

}  // namespace dab::handset
