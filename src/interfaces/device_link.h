#pragma once
// IDeviceLink: file operations on the PC and on the handset, and drive information, with the
// objects it hands out (IDriveInfo, IDeviceLinkEntry, IDeviceLinkEnum) and the event sink it
// calls back during its operations (IDeviceLinkEvents).
//
// Method positions count IUnknown as 0 to 2. Positions that the engine never calls are kept as
// placeholders (ReservedN) so that every method sits at its documented position.
// Every IDeviceLink operation returns a 32-bit status: 0 = done, 2 or 3 = not found, otherwise a
// Win32 error number.

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/base/unknown.h"

inline constexpr CLSID CLSID_DeviceLink = dab::MakeGuid("{DA100021-B417-4DBE-A13A-AB798F48E4FD}");
inline constexpr IID IID_IDeviceLink = dab::MakeGuid("{DA000108-B417-4DBE-A13A-AB798F48E4FD}");
inline constexpr IID IID_IDeviceLinkEvents = dab::MakeGuid("{DA000109-B417-4DBE-A13A-AB798F48E4FD}");
// Ids of the objects the device link hands out (the engine never asks for them by id).
inline constexpr IID IID_IDriveInfo = dab::MakeGuid("{DA00010A-B417-4DBE-A13A-AB798F48E4FD}");
inline constexpr IID IID_IDeviceLinkEntry = dab::MakeGuid("{DA00010B-B417-4DBE-A13A-AB798F48E4FD}");
inline constexpr IID IID_IDeviceLinkEnum = dab::MakeGuid("{DA00010C-B417-4DBE-A13A-AB798F48E4FD}");

inline constexpr WORD LocationPc = 1;
inline constexpr WORD LocationDevice = 2;

// The argument of every file operation: a location code, then a NUL-terminated UTF-16 path of at
// most 260 characters with the NUL. Drive operations pass {LocationDevice, the drive letter}.
struct LocatedPath {
  WORD location = 0;
  OLECHAR path[260] = {};
};
static_assert(sizeof(LocatedPath) == 522);

// Information blocks handed out by the objects below; the offsets are bytes.
inline constexpr std::size_t kDriveInfoVolumeNameOffset = 1076;  // UTF-16, NUL-terminated
inline constexpr std::size_t kDriveInfoBlockSize = 1076 + 2 * 260;
inline constexpr std::size_t kEntryInfoLastWriteOffset = 6;      // FILETIME, 8 bytes
inline constexpr std::size_t kEntryInfoSizeOffset = 14;          // size in bytes, 8 bytes
inline constexpr std::size_t kEntryInfoFileTypeOffset = 578;     // UTF-16, NUL-terminated
inline constexpr std::size_t kEntryInfoBlockSize = 578 + 2 * 260;

// A text of an information block: NUL-terminated UTF-16 at `offset`, at most 260 units (a text
// that fills its field has no NUL). The block may be unaligned, so units are copied out.
inline std::u16string ReadInfoText(const BYTE* block, std::size_t offset) {
  std::u16string text;
  for (std::size_t i = 0; i < 260; ++i) {
    char16_t unit = 0;
    std::memcpy(&unit, block + offset + 2 * i, sizeof unit);
    if (unit == u'\0') break;
    text.push_back(unit);
  }
  return text;
}

struct IDriveInfo : IUnknown {
  static constexpr IID kIid = IID_IDriveInfo;
  // The block stays valid while the object lives.
  virtual HRESULT DAB_COM_CALL GetData(const BYTE** block) = 0;

 protected:
  ~IDriveInfo() = default;
};

struct IDeviceLinkEntry : IUnknown {
  static constexpr IID kIid = IID_IDeviceLinkEntry;
  virtual HRESULT DAB_COM_CALL GetInfo(const BYTE** block) = 0;        // 3; valid while the object lives
  virtual HRESULT DAB_COM_CALL GetName(OLECHAR* name) = 0;             // 4; 260-character buffer
  virtual HRESULT DAB_COM_CALL Reserved5() = 0;                        // 5
  virtual HRESULT DAB_COM_CALL GetAttributes(DWORD* attributes) = 0;   // 6; 0x01 read-only, 0x10 folder, 0x20 archive
  virtual HRESULT DAB_COM_CALL GetEntry(IDeviceLinkEntry** entry) = 0; // 7; a reference to the enumerated item

 protected:
  ~IDeviceLinkEntry() = default;
};

struct IDeviceLinkEnum : IUnknown {
  static constexpr IID kIid = IID_IDeviceLinkEnum;
  // Hands out up to `count` (always 1) entries; *fetched 0 = the end.
  virtual HRESULT DAB_COM_CALL Next(ULONG count, IDeviceLinkEntry** entry, ULONG* fetched) = 0;  // 3
  virtual HRESULT DAB_COM_CALL Reserved4() = 0;                                                  // 4
  virtual HRESULT DAB_COM_CALL Reset() = 0;                                                      // 5

 protected:
  ~IDeviceLinkEnum() = default;
};

struct IDeviceLinkEvents : IUnknown {
  static constexpr IID kIid = IID_IDeviceLinkEvents;
  // percent of the current file (low 16 bits used); the sink writes its cancel answer (non-zero
  // = stop) into *cancel.
  virtual HRESULT DAB_COM_CALL OnFileProgress(LONG percent, LONG* cancel) = 0;  // 1
  virtual HRESULT DAB_COM_CALL Unnamed2(LONG value) = 0;                        // 2
  virtual HRESULT DAB_COM_CALL Unnamed3(LONG value1, LONG value2) = 0;          // 3
  virtual HRESULT DAB_COM_CALL OnDeviceMessage(const OLECHAR* text1, const OLECHAR* text2) = 0;  // 4

 protected:
  ~IDeviceLinkEvents() = default;
};

struct IDeviceLink : IUnknown {
  static constexpr IID kIid = IID_IDeviceLink;

  virtual LONG DAB_COM_CALL SetEventSink(IDeviceLinkEvents* sink) = 0;                            // 3
  virtual LONG DAB_COM_CALL Reserved4() = 0;                                                      // 4
  virtual LONG DAB_COM_CALL GetLinkInfo(LONG* status, LONG* baudRate, LONG* spare) = 0;           // 5
  virtual LONG DAB_COM_CALL SetTimeout(LONG value) = 0;                                           // 6
  virtual LONG DAB_COM_CALL Reserved7() = 0;                                                      // 7
  // Drive names, each NUL-terminated, then an empty name; bufferLength in characters.
  virtual LONG DAB_COM_CALL GetDriveList(const LocatedPath* path, OLECHAR* buffer, LONG bufferLength) = 0;  // 8
  virtual LONG DAB_COM_CALL GetDriveInfo(const LocatedPath* path, IDriveInfo** info) = 0;         // 9
  virtual LONG DAB_COM_CALL ApplyDriveText(const LocatedPath* path, const OLECHAR* text) = 0;     // 10
  virtual LONG DAB_COM_CALL Reserved11() = 0;                                                     // 11
  virtual LONG DAB_COM_CALL OpenEntry(const LocatedPath* path, IDeviceLinkEntry** entry) = 0;     // 12
  virtual LONG DAB_COM_CALL CopyFile(const LocatedPath* source, const LocatedPath* target, LONG overwrite) = 0;  // 13
  virtual LONG DAB_COM_CALL DeleteFile(const LocatedPath* path) = 0;                              // 14
  virtual LONG DAB_COM_CALL Reserved15() = 0;                                                     // 15
  virtual LONG DAB_COM_CALL Reserved16() = 0;                                                     // 16
  virtual LONG DAB_COM_CALL SetAttributes(const LocatedPath* path, DWORD attributes) = 0;         // 17
  // pattern: a folder plus "\*.*"; *count 0 = an empty folder.
  // 18
  virtual LONG DAB_COM_CALL EnumerateDirectory(const LocatedPath* pattern, IDeviceLinkEnum** items, WORD* count) = 0;
  virtual LONG DAB_COM_CALL CreateDirectory(const LocatedPath* path) = 0;                         // 19
  virtual LONG DAB_COM_CALL RemoveDirectory(const LocatedPath* path) = 0;                         // 20
  // Copies the folder tree `folder` below `targetParent`.
  // 21
  virtual LONG DAB_COM_CALL CopyDirectory(const LocatedPath* folder, const LocatedPath* targetParent, LONG overwrite) = 0;
  virtual LONG DAB_COM_CALL Reserved22() = 0;                                                     // 22
  virtual LONG DAB_COM_CALL Reserved23() = 0;                                                     // 23
  virtual LONG DAB_COM_CALL Reserved24() = 0;                                                     // 24
  virtual LONG DAB_COM_CALL Reserved25() = 0;                                                     // 25
  virtual LONG DAB_COM_CALL Reserved26() = 0;                                                     // 26
  // *block points at the link's state words (valid until the next call); word 0 is 1 while a
  // fetch may run.
  virtual LONG DAB_COM_CALL GetLinkState(const DWORD** block) = 0;                                // 27
  virtual LONG DAB_COM_CALL Reserved28() = 0;                                                     // 28
  virtual LONG DAB_COM_CALL Reserved29() = 0;                                                     // 29
  virtual LONG DAB_COM_CALL Reserved30() = 0;                                                     // 30
  virtual LONG DAB_COM_CALL Reserved31() = 0;                                                     // 31
  virtual LONG DAB_COM_CALL Reserved32() = 0;                                                     // 32
  virtual LONG DAB_COM_CALL Reserved33() = 0;                                                     // 33
  virtual LONG DAB_COM_CALL BackupConfiguration(LONG mode, const LocatedPath* pcFolder) = 0;      // 34

 protected:
  ~IDeviceLink() = default;
};
