#include "handset/listing.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>

#include "handset/drive_scan.h"

namespace dab::handset {

namespace {

constexpr std::size_t kMaxCount = std::numeric_limits<std::uint16_t>::max();

std::u16string_view Counted(std::u16string_view text) { return text.substr(0, std::min(text.size(), kMaxCount)); }

// Caps instead of wrapping: a 5 GiB file is announced as 4,294,967,295, not as 1 GiB.
std::uint32_t AnnouncedSize(std::uint64_t size) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, std::numeric_limits<std::uint32_t>::max()));
}

// The fault plan's extra entries by the key of the folder whose listing carries them, in the
// plan's order.
std::map<std::u16string, std::vector<const ExtraEntry*>> ExtrasByFolder(const std::vector<ExtraEntry>& extras) {
  std::map<std::u16string, std::vector<const ExtraEntry*>> byFolder;
  for (const ExtraEntry& extra : extras) {
    HandsetPath folder;
    // Extras whose folder does not parse are left out. The map holds pointers into `extras`, which
    // must therefore outlive it.
    if (ParseHandsetPath(extra.folder, &folder) == PathProblem::kNone) byFolder[folder.Key()].push_back(&extra);
  }
  return byFolder;
}

// The listing's bytes in blocks of about 1 MiB: a growing buffer would hold the listing twice (and
// up to twice its room) each time it moved to a larger one.
class BlockWriter {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  // Room past a block's length for the entry that fills it (a longer one makes it grow).
  static constexpr std::size_t kBlockSlack = 4096;
  BlockWriter() { current_.Reserve(kBlock + kBlockSlack); }
  ByteWriter& Out() { return current_; }
  // Starts a new block when the current one is full (between entries).
  void Spill() {
    if (current_.Size() < kBlock) return;
    done_.push_back(current_.Take());
    current_ = ByteWriter();
    current_.Reserve(kBlock + kBlockSlack);
  }
  Blocks Take() {
    if (current_.Size() > 0) done_.push_back(current_.Take());
    current_ = ByteWriter();
    return std::move(done_);
  }

 private:
  Blocks done_;
  ByteWriter current_;
};

class ListingWriter {
 public:
  ListingWriter(DriveScanner& scanner, const std::vector<ExtraEntry>& extras, ListedSizes* sizes)
      : scanner_(scanner), extras_(ExtrasByFolder(extras)), sizes_(sizes) {}

  void Folder(std::size_t index) {
    ScannedFolder& folder = scanner_.Folder(index);
    static const std::vector<const ExtraEntry*> kNone;
    const auto found = extras_.find(folder.key);
    const std::vector<const ExtraEntry*>& extras = found == extras_.end() ? kNone : found->second;
    // A folder with more entries than the count can say is listed with the first 65,535.
    const std::size_t count = std::min(folder.entries.size() + extras.size(), kMaxCount);
    Out().U16(static_cast<std::uint16_t>(count));
    std::size_t written = 0;
    bool full = false;
    for (ScannedEntry& entry : folder.entries) {
      if (written++ == count) {
        full = true;
        break;
      }
      out_.Spill();
      const EntryInfo& info = entry.info;
      Out().Text(Counted(info.name));
      Out().U32(info.attributes);
      if (info.IsFolder()) {
        Folder(entry.folder);
      } else {
        File(info);
        if (sizes_) sizes_->Set(entry.key, AnnouncedSize(info.size));
      }
    }
    scanner_.Release(index);  // written: its memory goes while the rest is read
    if (full) return;
    for (const ExtraEntry* extra : extras) {
      if (written++ == count) return;
      out_.Spill();
      Out().Text(Counted(extra->name));
      Out().U32(extra->attributes | (extra->isFolder ? kAttributeFolder : 0));
      if (extra->isFolder) {
        Out().U16(0);
      } else {
        Out().U64(static_cast<std::uint64_t>(extra->handsetTime));
        Out().U32(extra->size);
        Out().Text(Counted(extra->type));
      }
    }
  }

  void File(const EntryInfo& info) {
    Out().U64(static_cast<std::uint64_t>(dab::time::FileTimeToHandsetTime(info.lastWrite)));
    Out().U32(AnnouncedSize(info.size));
    Out().Text(Counted(info.type));
  }

  ByteWriter& Out() { return out_.Out(); }
  Blocks Take() { return out_.Take(); }

 private:
  DriveScanner& scanner_;
  const std::map<std::u16string, std::vector<const ExtraEntry*>> extras_;
  ListedSizes* sizes_;
  BlockWriter out_;
};

}  // namespace

Bytes BuildDriveListing(const HandsetFolder& folder, char16_t drive, const std::vector<ExtraEntry>& extras,
                        ListedSizes* sizes, unsigned workers) {
  Bytes whole;
  for (const Bytes& block : BuildDriveListingBlocks(folder, drive, extras, sizes, workers))
    whole.insert(whole.end(), block.begin(), block.end());
  return whole;
}

Blocks BuildDriveListingBlocks(const HandsetFolder& folder, char16_t drive, const std::vector<ExtraEntry>& extras,
                               ListedSizes* sizes, unsigned workers) {
  HandsetPath root;
  root.drive = drive;
  const HandsetFolder::Resolved resolved = folder.Resolve(root);
  DriveScanner scanner(folder, resolved.host, root.Key(), kMaxCount, workers);
  ListingWriter writer(scanner, extras, sizes);
  writer.Out().Text(root.Text());
  writer.Out().U32(kAttributeFolder);
  writer.Folder(0);
  return writer.Take();
}

}  // namespace dab::handset
