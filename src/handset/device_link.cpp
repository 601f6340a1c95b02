#include "handset/device_link.h"

#include <mutex>
#include <string>

#include "handset/file_copy.h"
#include "handset/handset_description.h"
#include "handset/link_objects.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::handset {

namespace {

// The letter of "D", "D:" or "D:\".
std::optional<char16_t> DriveLetter(std::u16string_view path) {
  // Each further character adds a check: "d:" passes the letter and colon tests and gives D, "D:/"
  // fails on its third character, and anything longer than three characters is no drive at all.
  if (path.empty() || path.size() > 3) return std::nullopt;
  const char16_t letter = text::AsciiUpper(path[0]);
  if (letter < u'A' || letter > u'Z') return std::nullopt;
  if (path.size() >= 2 && path[1] != u':') return std::nullopt;
  if (path.size() == 3 && path[2] != u'\\') return std::nullopt;
  return letter;
}

// Creates the folder and any missing folder above it.
DWORD EnsureFolder(Location& location, const std::u16string& path, int depth = 0) {
  EntryInfo info;
  if (location.Stat(path, &info) == ERROR_SUCCESS) return info.IsFolder() ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
  DWORD status = location.CreateDirectory(path);
  // Works upwards only when a parent is missing. For C:\a\b\c with just C:\a present, creating c
  // fails, the recursive call creates b, and c is then tried again. The depth limit bounds the
  // recursion, and a path with no usable backslash left returns the status it already has.
  if (status == ERROR_PATH_NOT_FOUND && depth < 64) {
    const std::size_t slash = path.rfind(u'\\');
    if (slash == std::u16string::npos || slash == 0) return status;
    if (DWORD parent = EnsureFolder(location, path.substr(0, slash), depth + 1)) return parent;
    status = location.CreateDirectory(path);
  }
  // Already-exists counts as success here, so a folder that someone else creates after the Stat
  // above is no error.
  return status == ERROR_ALREADY_EXISTS ? ERROR_SUCCESS : status;
}

}  // namespace

FolderDeviceLink::FolderDeviceLink(std::shared_ptr<Handset> handset)
    : handset_(std::move(handset)), device_(MakeDeviceLocation(handset_)), pc_(MakePcLocation()) {}

DWORD FolderDeviceLink::Unpack(const LocatedPath* located, Place* place) const {
  if (!located) return ERROR_INVALID_PARAMETER;
  const std::size_t length = text::BoundedLength(located->path, std::size(located->path));
  // A length equal to the array size means no NUL was found. Such a path is refused, not cut,
  // because a cut path could name a different file.
  if (length == std::size(located->path)) return ERROR_FILENAME_EXCED_RANGE;
  switch (located->location) {
    case LocationPc: place->location = pc_.get(); break;
    case LocationDevice: place->location = device_.get(); break;
    default: return ERROR_INVALID_PARAMETER;
  }
  place->path.assign(located->path, length);
  return ERROR_SUCCESS;
}

bool FolderDeviceLink::ReportProgress(LONG percent) {
  // True means go on. Without a sink nothing can cancel, and since the flag starts at 0, a sink
  // that leaves it alone also lets the copy continue.
  if (!sink_) return true;
  LONG cancel = 0;
  sink_->OnFileProgress(percent, &cancel);
  return cancel == 0;
}

LONG FolderDeviceLink::SetEventSink(IDeviceLinkEvents* sink) {
  sink_ = ComPtr<IDeviceLinkEvents>(sink);
  return ERROR_SUCCESS;
}

LONG FolderDeviceLink::GetLinkInfo(LONG* status, LONG* baudRate, LONG* spare) {
  std::unique_lock lock(handset_->Mutex());
  handset_->AwaitAnswers(lock);
  if (status) *status = handset_->Connected() ? 0 : static_cast<LONG>(ERROR_NOT_CONNECTED);
  if (baudRate) *baudRate = static_cast<LONG>(handset_->BaudRate());
  if (spare) *spare = 0;
  return ERROR_SUCCESS;
}

LONG FolderDeviceLink::SetTimeout(LONG value) {
  std::lock_guard lock(handset_->Mutex());
  handset_->SetTimeout(value);
  return ERROR_SUCCESS;
}

LONG FolderDeviceLink::GetDriveList(const LocatedPath* path, OLECHAR* buffer, LONG bufferLength) {
  if (!path || !buffer || bufferLength <= 0) return ERROR_INVALID_PARAMETER;
  std::vector<char16_t> letters;
  if (path->location == LocationDevice) {
    std::lock_guard lock(handset_->Mutex());
    letters = handset_->DriveLetters();
  } else if (path->location == LocationPc) {
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
      if (files::DriveMapping(letter)) letters.push_back(letter);
    }
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  std::u16string list;
  for (char16_t letter : letters) list += std::u16string{letter, u':', u'\\', u'\0'};
  list += u'\0';
  if (list.size() > static_cast<std::size_t>(bufferLength)) return ERROR_MORE_DATA;
  std::copy(list.begin(), list.end(), buffer);
  return ERROR_SUCCESS;
}

LONG FolderDeviceLink::GetDriveInfo(const LocatedPath* path, IDriveInfo** info) {
  if (!info) return ERROR_INVALID_PARAMETER;
  *info = nullptr;
  Place place;
  if (DWORD status = Unpack(path, &place)) return static_cast<LONG>(status);
  const auto letter = DriveLetter(place.path);
  if (!letter) return ERROR_INVALID_NAME;
  std::u16string volume;
  if (place.location == device_.get()) {
    std::lock_guard lock(handset_->Mutex());
    if (!handset_->HasDrive(*letter)) return ERROR_PATH_NOT_FOUND;
    volume = handset_->VolumeName(*letter);
  } else if (!files::DriveMapping(*letter)) {
    return ERROR_PATH_NOT_FOUND;
  }
  *info = new CDriveInfo(*letter, volume);
  return ERROR_SUCCESS;
}

LONG FolderDeviceLink::ApplyDriveText(const LocatedPath* path, const OLECHAR* text) {
  if (!text) return ERROR_INVALID_PARAMETER;
  Place place;
  if (DWORD status = Unpack(path, &place)) return static_cast<LONG>(status);
  if (place.location != device_.get()) return ERROR_NOT_SUPPORTED;
  const auto letter = DriveLetter(place.path);
  if (!letter) return ERROR_INVALID_NAME;
  std::lock_guard lock(handset_->Mutex());
  if (!handset_->HasDrive(*letter)) return ERROR_PATH_NOT_FOUND;
  if (!handset_->IsFolderHandset()) return ERROR_NOT_SUPPORTED;
  handset_->Folder().SetVolumeName(*letter, std::u16string(text, text::BoundedLength(text, 259)));
  return ERROR_SUCCESS;
}

LONG FolderDeviceLink::OpenEntry(const LocatedPath* path, IDeviceLinkEntry** entry) {
  if (!entry) return ERROR_INVALID_PARAMETER;
  *entry = nullptr;
  Place place;
  if (DWORD status = Unpack(path, &place)) return static_cast<LONG>(status);
  EntryInfo info;
  if (DWORD status = place.location->Stat(place.path, &info)) return static_cast<LONG>(status);
  *entry = new CLinkEntry(std::move(info));
  return ERROR_SUCCESS;
}

DWORD FolderDeviceLink::Copy(const LocatedPath* source, const LocatedPath* target, LONG overwrite, bool tree) {
  Place from;
  Place to;
  // Both ends are unpacked before any copying, so a bad target is reported with nothing touched.
  // Either end may lie on either location.
  if (DWORD status = Unpack(source, &from)) return status;
  if (DWORD status = Unpack(target, &to)) return status;
  CopyRequest request;
  request.from = from.location;
  request.to = to.location;
  request.overwrite = overwrite != 0;
  // The request borrows the fault plan and the locations, and its callback captures this, so it
  // must not outlive the call.
  request.faults = &handset_->Faults();
  request.progress = [this](LONG percent) { return ReportProgress(percent); };
  return tree ? CopyTree(request, from.path, to.path) : CopyOneFile(request, from.path, to.path);
}

LONG FolderDeviceLink::CopyFile(const LocatedPath* source, const LocatedPath* target, LONG overwrite) {
  return static_cast<LONG>(Copy(source, target, overwrite, false));
}

LONG FolderDeviceLink::CopyDirectory(const LocatedPath* folder, const LocatedPath* targetParent, LONG overwrite) {
  return static_cast<LONG>(Copy(folder, targetParent, overwrite, true));
}

LONG FolderDeviceLink::MovePcEntry(const LocatedPath* source, const LocatedPath* target) {
  Place from;
  Place to;
  if (DWORD status = Unpack(source, &from)) return static_cast<LONG>(status);
  if (DWORD status = Unpack(target, &to)) return static_cast<LONG>(status);
  if (from.location != pc_.get() || to.location != pc_.get()) return ERROR_NOT_SUPPORTED;
  const FaultPlan& faults = handset_->Faults();
  if (auto failure = faults.CopyFailure(from.path, to.path)) return static_cast<LONG>(*failure);
  if (auto failure = faults.CopyFailureWithin(from.path)) return static_cast<LONG>(*failure);
  if (auto failure = faults.CopyFailureWithin(to.path)) return static_cast<LONG>(*failure);
  return static_cast<LONG>(files::MoveFileReplace(from.path, to.path));
}

LONG FolderDeviceLink::DeleteFile(const LocatedPath* path) {
  Place place;
  if (DWORD status = Unpack(path, &place)) return static_cast<LONG>(status);
  // The fault plan is asked before the location, so a planned failure leaves the file in place.
  // This holds for PC paths as well as handset paths.
  if (auto failure = handset_->Faults().DeleteFailure(place.path)) return static_cast<LONG>(*failure);
  return static_cast<LONG>(place.location->DeleteFile(place.path));
}

LONG FolderDeviceLink::SetAttributes(const LocatedPath* path, DWORD attributes) {
  Place place;
  if (DWORD status = Unpack(path, &place)) return static_cast<LONG>(status);
  return static_cast<LONG>(place.location->SetAttributes(place.path, attributes));
}

LONG FolderDeviceLink::EnumerateDirectory(const LocatedPath* pattern, IDeviceLinkEnum** items, WORD* count) {
  return Enumerate(pattern, false, items, count);
}

LONG FolderDeviceLink::EnumerateKinds(const LocatedPath* pattern, IDeviceLinkEnum** items, WORD* count) {
  return Enumerate(pattern, true, items, count);
}

LONG FolderDeviceLink::Enumerate(const LocatedPath* pattern, bool kinds, IDeviceLinkEnum** items, WORD* count) {
  if (!items) return ERROR_INVALID_PARAMETER;
  *items = nullptr;
  if (count) *count = 0;
  Place place;
  if (DWORD status = Unpack(pattern, &place)) return static_cast<LONG>(status);
  if (kinds && place.location != pc_.get()) return ERROR_INVALID_PARAMETER;
  std::vector<EntryInfo> entries;
  const DWORD status = kinds ? place.location->EnumerateKinds(place.path, &entries)
                             : place.location->Enumerate(place.path, &entries);
  if (status != ERROR_SUCCESS) return static_cast<LONG>(status);
  if (count) *count = static_cast<WORD>(std::min<std::size_t>(entries.size(), 0xFFFF));
  *items = new CLinkEnum(std::move(entries));
  return ERROR_SUCCESS;
}

LONG FolderDeviceLink::CreateDirectory(const LocatedPath* path) {
  Place place;
  if (DWORD status = Unpack(path, &place)) return static_cast<LONG>(status);
  return static_cast<LONG>(place.location->CreateDirectory(place.path));
}

LONG FolderDeviceLink::RemoveDirectory(const LocatedPath* path) {
  Place place;
  if (DWORD status = Unpack(path, &place)) return static_cast<LONG>(status);
  return static_cast<LONG>(place.location->RemoveDirectory(place.path));
}

LONG FolderDeviceLink::GetLinkState(const DWORD** block) {
  if (!block) return ERROR_INVALID_PARAMETER;
  std::unique_lock lock(handset_->Mutex());
  handset_->AwaitAnswers(lock);
  *block = handset_->LinkState();
  return ERROR_SUCCESS;
}

LONG FolderDeviceLink::BackupConfiguration(LONG mode, const LocatedPath* pcFolder) {
  if (mode != 2) return ERROR_INVALID_PARAMETER;
  Place place;
  if (DWORD status = Unpack(pcFolder, &place)) return static_cast<LONG>(status);
  // The description is only ever written to the PC side; a handset path is refused before any
  // folder is created.
  if (place.location != pc_.get()) return ERROR_INVALID_PARAMETER;
  if (DWORD status = EnsureFolder(*pc_, place.path)) return static_cast<LONG>(status);
  // The whole text is built before the target is opened, so gathering it cannot leave a
  // half-written description.
  const std::string description = DescribeHandset(*handset_, *device_);
  const std::u16string target = JoinPath(place.path, kDescriptionFileName);
  EntryInfo existing;
  // A read-only description left from before is made writable first, so that its attribute does
  // not stand in the way of replacing it.
  if (pc_->Stat(target, &existing) == ERROR_SUCCESS && (existing.attributes & kAttributeReadOnly))
    pc_->SetAttributes(target, files::FILE_ATTRIBUTE_NORMAL);
  std::unique_ptr<FileWriter> writer;
  if (DWORD status = pc_->CreateWrite(target, &writer)) return static_cast<LONG>(status);
  if (DWORD status = writer->Write(std::span(reinterpret_cast<const std::uint8_t*>(description.data()), description.size())))
    return static_cast<LONG>(status);
  // Reached only once the full text was written, and its status becomes the result, so a failed
  // commit is not mistaken for success.
  return static_cast<LONG>(writer->Commit());
}

}  // namespace dab::handset
