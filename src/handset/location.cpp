/*
 * Gives every location a working EnumerateKinds by running its own Enumerate and, on success,
 * narrowing each entry's attributes in place.
 */
#include "handset/location.h"

#include "platform/files/pc_files.h"

namespace dab::handset {

DWORD Location::EnumerateKinds(std::u16string_view pattern, std::vector<EntryInfo>* entries) {
  const DWORD status = Enumerate(pattern, entries);
  if (status == ERROR_SUCCESS) {
    for (EntryInfo& entry : *entries) entry.attributes = files::KindAttributes(entry.attributes);
  }
  return status;
}

}  // namespace dab::handset
