#include "engine/run/partial_file.h"

#include <cstdint>

#include "engine/core/pc_paths.h"
#include "platform/base/text.h"

namespace dab::engine {
namespace {

constexpr DWORD kReadOnly = files::FILE_ATTRIBUTE_READONLY;

void DeleteLeftover(std::u16string_view path) {
  DWORD attributes = 0;
  if (files::GetFileAttributes(path, &attributes) != ERROR_SUCCESS) return;
  if (attributes & kReadOnly) files::SetFileAttributes(path, attributes & ~kReadOnly);
  files::DeleteFile(path);
}

}  // namespace

bool IsPartialFileName(std::u16string_view name) {
  return name.starts_with(files::kTemporaryNamePrefix) &&
         name.substr(files::kTemporaryNamePrefix.size()).starts_with(kPartialKind);
}

std::u16string PartialPathFor(std::u16string_view pcPath) { return TemporaryBeside(pcPath, kPartialKind); }

DWORD PartialFile::Create(std::u16string_view pcPath, DWORD attributes) {
  Discard();
  pcPath_ = pcPath;
  partialPath_ = PartialPathFor(pcPath);
  attributes_ = attributes;
  // Written without the read-only bit; the file gets it when it is put in place.
  const DWORD writable = attributes & ~kReadOnly;
  // Files come folder by folder: the folder of the one before is usually this one's.
  DWORD rc = files::File::CreateAlways(partialPath_, writable, &file_, &file_);
  // A read-only leftover of an interrupted transfer, or anything else under the partial name (a
  // symbolic link is removed as a link, never written through): the name is the engine's own.
  if (rc == ERROR_ACCESS_DENIED || rc == files::ERROR_STOPPED_ON_SYMLINK || rc == ERROR_FILE_EXISTS) {
    DeleteLeftover(partialPath_);
    rc = files::File::CreateAlways(partialPath_, writable, &file_);
  }
  if (rc != ERROR_SUCCESS) partialPath_.clear();
  return rc;
}

DWORD PartialFile::Write(std::span<const std::uint8_t> bytes) { return file_.Write(bytes); }

DWORD PartialFile::Commit(const FILETIME& modified, std::uint64_t* size, FILETIME* lastWrite) {
  DWORD rc = Finish(modified, size, lastWrite);
  if (rc == ERROR_SUCCESS) rc = MakeDurable();
  return rc == ERROR_SUCCESS ? PutInPlace() : rc;
}

DWORD PartialFile::Finish(const FILETIME& modified, std::uint64_t* size, FILETIME* lastWrite) {
  DWORD rc = file_.SetTimes(&modified, &modified, &modified);
  if (rc == ERROR_SUCCESS && size != nullptr && lastWrite != nullptr) rc = file_.SizeAndLastWrite(size, lastWrite);
  if (rc == ERROR_SUCCESS && (attributes_ & kReadOnly)) rc = files::SetFileAttributes(partialPath_, attributes_);
  // Kept open for MakeDurable, which syncs it through this handle.
  if (rc == ERROR_SUCCESS) file_.StartWriteBack();
  if (rc != ERROR_SUCCESS) Discard();
  return rc;
}

DWORD PartialFile::MakeDurable() {
  if (partialPath_.empty()) return ERROR_FILE_NOT_FOUND;
  // Before anything archives the copy it replaces or renames it over that copy: the rename must
  // never outlive its bytes in a power cut. (Closed here: Windows renames no open file.)
  DWORD rc = file_.IsOpen() ? file_.Flush() : files::FlushFile(partialPath_);
  if (rc == ERROR_SUCCESS) rc = file_.Close();
  if (rc != ERROR_SUCCESS) Discard();
  return rc;
}

void PartialFile::MakeDurableTogether(std::span<PartialFile* const> files, std::span<DWORD> results) {
  // The open ones are synced together; one already closed is synced by its path, as MakeDurable
  // syncs it.
  std::vector<files::File*> open;
  std::vector<std::size_t> openAt;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i]->partialPath_.empty() || !files[i]->file_.IsOpen()) continue;
    open.push_back(&files[i]->file_);
    openAt.push_back(i);
  }
  std::vector<DWORD> flushed(open.size(), ERROR_SUCCESS);
  files::FlushFiles(open, flushed);
  std::size_t next = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    PartialFile& file = *files[i];
    if (next < openAt.size() && openAt[next] == i) {
      DWORD rc = flushed[next++];
      if (rc == ERROR_SUCCESS) rc = file.file_.Close();
      if (rc != ERROR_SUCCESS) file.Discard();
      results[i] = rc;
    } else {
      results[i] = file.MakeDurable();
    }
  }
}

DWORD PartialFile::PutInPlace() {
  if (partialPath_.empty()) return ERROR_FILE_NOT_FOUND;
  const DWORD rc = ReplaceWithPartial(partialPath_, pcPath_, &file_);
  if (rc != ERROR_SUCCESS) {
    Discard();
    return rc;
  }
  partialPath_.clear();
  return ERROR_SUCCESS;
}

bool PutFinishedPartialInPlace(std::u16string_view pcPath, const FILETIME& modified, std::int64_t size) {
  DWORD attributes = 0;
  if (files::GetFileAttributes(pcPath, &attributes) == ERROR_SUCCESS) return false;
  const std::u16string partial = PartialPathFor(pcPath);
  files::FindData info;
  if (files::GetFileInfo(partial, &info) != ERROR_SUCCESS || (info.attributes & files::FILE_ATTRIBUTE_DIRECTORY) ||
      (info.attributes & files::FILE_ATTRIBUTE_REPARSE_POINT) || !(info.lastWriteTime == modified) ||
      (size >= 0 && static_cast<std::int64_t>(info.size) != size)) {
    return false;
  }
  return files::MoveFileReplace(partial, pcPath) == ERROR_SUCCESS;
}

void PartialFile::Discard() {
  if (file_.IsOpen()) file_.Close();
  if (!partialPath_.empty()) DeleteLeftover(partialPath_);
  partialPath_.clear();
}

DWORD ReplaceWithPartial(std::u16string_view partialPath, std::u16string_view pcPath, files::File* made) {
  const auto move = [&] { return made != nullptr ? made->MoveOver(pcPath) : files::MoveFileReplace(partialPath, pcPath); };
  DWORD rc = move();
  if (rc == ERROR_ACCESS_DENIED) {
    // A read-only copy is replaced all the same; it keeps its bit when that fails.
    DWORD attributes = 0;
    if (files::GetFileAttributes(pcPath, &attributes) == ERROR_SUCCESS && (attributes & kReadOnly) &&
        (attributes & files::FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        files::SetFileAttributes(pcPath, attributes & ~kReadOnly) == ERROR_SUCCESS) {
      rc = move();
      if (rc != ERROR_SUCCESS) files::SetFileAttributes(pcPath, attributes);
    }
  }
  if (rc != ERROR_SUCCESS) DeleteLeftover(partialPath);
  return rc;
}

}  // namespace dab::engine
