#pragma once
// A fetched file on its way to the PC. It is written under its partial name in its own folder and
// renamed over its PC path only once it is complete, closed and durable, so a failed, cancelled or
// interrupted transfer, or a power cut, never destroys the copy that was there before.
//
// The partial name is the partial prefix and a hash of the file's name (folded): each file of a
// folder has its own, so that several files of one reply can be complete at once and made durable
// together, and the next run finds a file's partial copy from its PC path alone. The prefix holds
// a ':', which no handset name can hold (the scan refuses such names and leaves such PC names
// alone), so it never stands for a handset file. Partial files that an interrupted transfer left
// are deleted by the next run (transfer_mark.h).

#include <cstdint>
#include <span>
#include <vector>
#include <string>
#include <string_view>

#include "platform/files/pc_files.h"
#include "platform/time/filetime.h"

namespace dab::engine {

// A partial file is the engine's temporary of this kind beside its copy (TemporaryBeside in
// core/pc_paths.h): files::kTemporaryNamePrefix, "partial", '-' and the name's hash.
inline constexpr std::u16string_view kPartialKind = u"partial";

bool IsPartialFileName(std::u16string_view name);
// The partial file of `pcPath`, beside it.
std::u16string PartialPathFor(std::u16string_view pcPath);

class PartialFile {
 public:
  PartialFile() = default;
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile() { Discard(); }

  // Starts the partial file for `pcPath`; `attributes` are given to the file when it is put in
  // place. A Win32 error when it cannot be created.
  DWORD Create(std::u16string_view pcPath, DWORD attributes);
  DWORD Write(std::span<const std::uint8_t> bytes);
  // Sets all three times to `modified`, closes the file, gives it its attributes and renames it
  // over the PC path (clearing a read-only bit there first). On failure the partial file is gone.
  // *size and *lastWrite (when given) receive what the file system holds of the copy, read from
  // the open file: what a look at the copy in place would show.
  DWORD Commit(const FILETIME& modified, std::uint64_t* size = nullptr, FILETIME* lastWrite = nullptr);
  // Commit in three steps, for copies whose Backup copies must be archived in between and that
  // are made durable together: Finish gives the complete file its times (it is known complete by
  // its last-write time from then on) and its attributes, and starts writing it to the disk;
  // MakeDurable waits until it is on stable storage and closes it; PutInPlace renames it over the
  // PC path.
  // On failure of any the partial file is gone.
  DWORD Finish(const FILETIME& modified, std::uint64_t* size = nullptr, FILETIME* lastWrite = nullptr);
  DWORD MakeDurable();
  // MakeDurable of several files, their syncs waiting for the disk together (one journal commit
  // for the lot where a sync commits one). `results[i]` is what MakeDurable of `files[i]` gives.
  static void MakeDurableTogether(std::span<PartialFile* const> files, std::span<DWORD> results);
  DWORD PutInPlace();
  const std::u16string& PartialPath() const { return partialPath_; }
  // Closes and deletes the partial file (nothing when none is open).
  void Discard();

  bool IsOpen() const { return file_.IsOpen(); }

 private:
  files::File file_;
  std::u16string partialPath_;
  std::u16string pcPath_;
  DWORD attributes_ = 0;
};

// A partial file that an interrupted run finished (its last-write time is `modified`, and its
// size `size` when that is known) is put in place at `pcPath`, where nothing stands (a copy
// there would first have to be archived). True when it was.
bool PutFinishedPartialInPlace(std::u16string_view pcPath, const FILETIME& modified, std::int64_t size);

// Puts an already written partial file in place over `pcPath` (read-only bit there cleared
// first). The partial file is deleted when that fails. `made`: the object that made the partial
// file, when there is one (the move then need not look the partial file's path up again).
DWORD ReplaceWithPartial(std::u16string_view partialPath, std::u16string_view pcPath, files::File* made = nullptr);

}  // namespace dab::engine
