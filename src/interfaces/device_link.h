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
  virtual HRESULT GetData(const BYTE** block) = 0;

 protected:
  ~IDriveInfo() = default;
};

struct IDeviceLinkEntry : IUnknown {
  static constexpr IID kIid = IID_IDeviceLinkEntry;
  virtual HRESULT GetInfo(const BYTE** block) = 0;        // 3; valid while the object lives
  virtual HRESULT GetName(OLECHAR* name) = 0;             // 4; 260-character buffer
  virtual HRESULT Reserved5() = 0;                        // 5
  virtual HRESULT GetAttributes(DWORD* attributes) = 0;   // 6; 0x01 read-only, 0x10 folder, 0x20 archive
  virtual HRESULT GetEntry(IDeviceLinkEntry** entry) = 0; // 7; a reference to the enumerated item

 protected:
  ~IDeviceLinkEntry() = default;
};

struct IDeviceLinkEnum : IUnknown {
  static constexpr IID kIid = IID_IDeviceLinkEnum;
  // Hands out up to `count` (always 1) entries; *fetched 0 = the end.
  virtual HRESULT Next(ULONG count, IDeviceLinkEntry** entry, ULONG* fetched) = 0;  // 3
  virtual HRESULT Reserved4() = 0;                                                  // 4
  virtual HRESULT Reset() = 0;                                                      // 5

 protected:
  ~IDeviceLinkEnum() = default;
};

struct IDeviceLinkEvents : IUnknown {
  static constexpr IID kIid = IID_IDeviceLinkEvents;
  // percent of the current file (low 16 bits used); the sink writes its cancel answer (non-zero
  // = stop) into *cancel.
  virtual HRESULT OnFileProgress(LONG percent, LONG* cancel) = 0;  // 1
  virtual HRESULT Unnamed2(LONG value) = 0;                        // 2
  virtual HRESULT Unnamed3(LONG value1, LONG value2) = 0;          // 3
  virtual HRESULT OnDeviceMessage(const OLECHAR* text1, const OLECHAR* text2) = 0;  // 4

 protected:
  ~IDeviceLinkEvents() = default;
};

struct IDeviceLink : IUnknown {
  static constexpr IID kIid = IID_IDeviceLink;

  virtual LONG SetEventSink(IDeviceLinkEvents* sink) = 0;                            // 3
  virtual LONG Reserved4() = 0;                                                      // 4
  virtual LONG GetLinkInfo(LONG* status, LONG* baudRate, LONG* spare) = 0;           // 5
  virtual LONG SetTimeout(LONG value) = 0;                                           // 6
  virtual LONG Reserved7() = 0;                                                      // 7
  // Drive names, each NUL-terminated, then an empty name; bufferLength in characters.
  virtual LONG GetDriveList(const LocatedPath* path, OLECHAR* buffer, LONG bufferLength) = 0;  // 8
  virtual LONG GetDriveInfo(const LocatedPath* path, IDriveInfo** info) = 0;         // 9
  virtual LONG ApplyDriveText(const LocatedPath* path, const OLECHAR* text) = 0;     // 10
  virtual LONG Reserved11() = 0;                                                     // 11
  virtual LONG OpenEntry(const LocatedPath* path, IDeviceLinkEntry** entry) = 0;     // 12
  virtual LONG CopyFile(const LocatedPath* source, const LocatedPath* target, LONG overwrite) = 0;  // 13
  virtual LONG DeleteFile(const LocatedPath* path) = 0;                              // 14
  virtual LONG Reserved15() = 0;                                                     // 15
  virtual LONG Reserved16() = 0;                                                     // 16
  virtual LONG SetAttributes(const LocatedPath* path, DWORD attributes) = 0;         // 17
  // pattern: a folder plus "\*.*"; *count 0 = an empty folder.
  virtual LONG EnumerateDirectory(const LocatedPath* pattern, IDeviceLinkEnum** items, WORD* count) = 0;  // 18
  virtual LONG CreateDirectory(const LocatedPath* path) = 0;                         // 19
  virtual LONG RemoveDirectory(const LocatedPath* path) = 0;                         // 20
  // Copies the folder tree `folder` below `targetParent`.
  virtual LONG CopyDirectory(const LocatedPath* folder, const LocatedPath* targetParent, LONG overwrite) = 0;  // 21
  virtual LONG Reserved22() = 0;                                                     // 22
  virtual LONG Reserved23() = 0;                                                     // 23
  virtual LONG Reserved24() = 0;                                                     // 24
  virtual LONG Reserved25() = 0;                                                     // 25
  virtual LONG Reserved26() = 0;                                                     // 26
  // *block points at the link's state words (valid until the next call); word 0 is 1 while a
  // fetch may run.
  virtual LONG GetLinkState(const DWORD** block) = 0;                                // 27
  virtual LONG Reserved28() = 0;                                                     // 28
  virtual LONG Reserved29() = 0;                                                     // 29
  virtual LONG Reserved30() = 0;                                                     // 30
  virtual LONG Reserved31() = 0;                                                     // 31
  virtual LONG Reserved32() = 0;                                                     // 32
  virtual LONG Reserved33() = 0;                                                     // 33
  virtual LONG BackupConfiguration(LONG mode, const LocatedPath* pcFolder) = 0;      // 34

 protected:
  ~IDeviceLink() = default;
};
