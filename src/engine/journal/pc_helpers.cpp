#include "engine/journal/pc_helpers.h"

#include <algorithm>
#include <vector>

#include "engine/core/located_path.h"
#include "engine/core/pc_paths.h"
#include "platform/files/pc_files.h"
#include "engine/core/trace_events.h"
#include "platform/base/com_ptr.h"

namespace dab::engine {
namespace {

constexpr DWORD kReadOnly = 0x01;
constexpr DWORD kHidden = 0x02;
constexpr DWORD kFolder = 0x10;

// Windows reports a missing last component and a missing parent folder with different codes; both
// mean absent here.
bool IsNotFound(LONG status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

struct Listed {
  std::u16string name;
  DWORD attributes = 0;
};

// The entries of `folder`, or nothing when it cannot be enumerated.
std::optional<std::vector<Listed>> List(IDeviceLink* link, WORD location, std::u16string_view folder) {
  auto pattern = MakeLocatedPath(location, JoinPath(folder, u"*.*"));
  if (!pattern) return std::nullopt;
  ComPtr<IDeviceLinkEnum> items;
  WORD count = 0;
  if (link->EnumerateDirectory(&*pattern, items.Put(), &count) != 0) return std::nullopt;
  std::vector<Listed> listed;
  // A successful enumeration without an object is an empty folder, unlike the nothing returned on
  // failure.
  if (!items) return listed;
  items->Reset();
  for (;;) {
    ComPtr<IDeviceLinkEntry> entry;
    ULONG fetched = 0;
    // A failing Next ends the list just as its normal end does, and the entries gathered so far
    // are still returned.
    if (FAILED(items->Next(1, entry.Put(), &fetched)) || fetched == 0 || !entry) break;
    OLECHAR name[260] = {};
    Listed item;
    if (FAILED(entry->GetName(name))) continue;
    // Forces a terminator, so building the string cannot run past the buffer even if the name
    // fills it.
    name[259] = 0;
    item.name = name;
    if (!files::NamesOneEntry(item.name)) continue;  // it would name something outside the folder
    entry->GetAttributes(&item.attributes);
    listed.push_back(std::move(item));
  }
  return listed;
}

}  // namespace

std::u16string_view ParentOf(std::u16string_view path) {
  // The result is a view into the caller's text, so it must not outlive it. "C:\a\b" gives "C:\a",
  // and "C:" gives "C:" again.
  std::size_t cut = path.rfind(u'\\');
  return cut == std::u16string_view::npos ? path : path.substr(0, cut);
}

std::optional<DWORD> PcHelpers::Attributes(WORD location, std::u16string_view path, LONG* status) const {
  auto located = MakeLocatedPath(location, path);
  LONG rc = ERROR_FILENAME_EXCED_RANGE;
  std::optional<DWORD> attributes;
  if (located) {
    ComPtr<IDeviceLinkEntry> entry;
    rc = link_->OpenEntry(&*located, entry.Put());
    if (rc == 0 && entry) {
      DWORD bits = 0;
      entry->GetAttributes(&bits);
      attributes = bits;
    } else if (rc == 0) {
      // Success without an entry becomes not found, so a status of 0 always comes with attributes.
      rc = ERROR_FILE_NOT_FOUND;
    }
  }
  if (status != nullptr) *status = rc;
  return attributes;
}

LONG PcHelpers::EnsureFolders(WORD location, std::u16string_view path, bool cutLast, std::u16string* blocking) const {
  std::u16string copy(cutLast ? ParentOf(path) : path);
  if (blocking != nullptr) blocking->clear();
  std::size_t count = static_cast<std::size_t>(std::count(copy.begin(), copy.end(), u'\\'));
  // The number of backslashes left at which the walk stops without probing further: none for
  // "C:\a", two for a network path, which stops at "\\server".
  const std::size_t lowest = copy.starts_with(u"\\\\") ? 2 : 0;

  // Walk up until an existing folder (or the root that is taken as existing) is found.
  std::u16string probe = copy;
  for (;;) {
    TraceEvent(kTraceDetail, 6039, probe.c_str());
    LONG status = 0;
    auto attributes = Attributes(location, probe, &status);
    if (attributes) {
      if ((*attributes & kFolder) == 0) {
        if (blocking != nullptr) *blocking = probe;
        return ERROR_INVALID_NAME;
      }
      break;
    }
    // Any other failure leaves open whether the folder exists, so nothing is created on a guess.
    if (!IsNotFound(status)) return status;
    probe.resize(ParentOf(probe).size());
    if (count > 0) --count;
    if (count <= lowest) break;
  }
  // Nothing was cut off, so nothing is missing. A path without a backslash also ends here, even if
  // it was not found.
  if (probe.size() >= copy.size()) return 0;

  // Create every missing folder below it, each one hidden.
  for (std::size_t end = probe.size() + 1; end <= copy.size(); ++end) {
    // Stops at each backslash and at the end, so parents are made before children: with "C:" as
    // the root, "C:\a\b" yields "C:\a", then "C:\a\b".
    if (end < copy.size() && copy[end] != u'\\') continue;
    std::u16string folder = copy.substr(0, end);
    TraceEvent(kTraceDetail, 6041, folder.c_str());
    auto located = MakeLocatedPath(location, folder);
    if (!located) return ERROR_FILENAME_EXCED_RANGE;
    if (LONG status = link_->CreateDirectory(&*located); status != 0) return status;
    // The result is ignored: a folder that could not be hidden still counts as made.
    link_->SetAttributes(&*located, kHidden);
  }
  return 0;
}

void PcHelpers::ClearReadOnly(WORD location, std::u16string_view path) const {
  std::u16string text(path);
  TraceEvent(kTraceDetail, 6048, text.c_str(), nullptr, location);
  auto attributes = Attributes(location, path);
  if (!attributes || (*attributes & kReadOnly) == 0) return;
  if (auto located = MakeLocatedPath(location, path)) link_->SetAttributes(&*located, *attributes & ~kReadOnly);
}

LONG PcHelpers::DeleteFile(WORD location, std::u16string_view path) const {
  // Windows refuses to delete a read-only file, so the bit has to go first.
  ClearReadOnly(location, path);
  std::u16string text(path);
  TraceEvent(kTraceDetail, 6040, text.c_str());
  auto located = MakeLocatedPath(location, path);
  if (!located) return ERROR_FILENAME_EXCED_RANGE;
  return link_->DeleteFile(&*located);
}

bool PcHelpers::RemoveRecord(std::u16string_view pcPath) const {
  return catalogue_ != nullptr && catalogue_->RemoveFileRecord(deviceName_, pcPath);
}

LONG PcHelpers::DeleteTree(WORD location, std::u16string_view folder, bool removeRecords) const {
  std::u16string text(folder);
  TraceEvent(kTraceDetail, 6047, text.c_str(), nullptr, location);
  if (auto listed = List(link_, location, folder)) {
    for (const Listed& item : *listed) {
      std::u16string path = JoinPath(folder, item.name);
      if (item.attributes & kFolder) {
        DeleteTree(location, path, true);
      } else if (DeleteFile(location, path) == 0 && removeRecords) {
        RemoveRecord(path);
      }
    }
  }
  auto located = MakeLocatedPath(location, folder);
  if (!located) return ERROR_FILENAME_EXCED_RANGE;
  LONG status = link_->RemoveDirectory(&*located);
  // An empty folder may have a record of its own (an empty handset folder); it goes with it.
  if (status == 0 && removeRecords) RemoveRecord(folder);
  return status;
}

}  // namespace dab::engine
