#pragma once
// IPcKindListing: an interface a device link may offer besides IDeviceLink (asked for with
// QueryInterface): the entries of a PC folder with their kinds, times and sizes only. A walk that
// compares copies by their times and sizes (the scan) asks for the whole attributes of the few
// entries it lists, and so does not pay for what the PC keeps beside every entry's status (on
// Linux the hidden, system and archive bits are an extended attribute: one more system call an
// entry). A device link that does not offer it is used as IDeviceLink describes.

#include "interfaces/device_link.h"

inline constexpr IID IID_IPcKindListing = dab::MakeGuid("{DA00010E-B417-4DBE-A13A-AB798F48E4FD}");

struct IPcKindListing : IUnknown {
  static constexpr IID kIid = IID_IPcKindListing;

  // EnumerateDirectory of `pattern` (LocationPc; any other location is refused with 87), except
  // that an entry's attributes are only 0x10 (folder), 0x400 (a link described by itself) and a
  // file's 0x01 (read-only), or 0x80 when none of these; the entry's hidden, system and archive
  // bits and a folder's read-only bit are left out. Names, the information block's times and
  // sizes, the count and the statuses are EnumerateDirectory's.
  virtual LONG DAB_COM_CALL EnumerateKinds(const LocatedPath* pattern, IDeviceLinkEnum** items, WORD* count) = 0;  // 3

 protected:
  ~IPcKindListing() = default;
};
