#include "handset/listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace dab::handset {

namespace {

// A host folder open for the length of its listing (fd -1 when it cannot be opened; its entries
// are then looked at by their paths). A link is never opened as the folder.
struct FolderFd {
  explicit FolderFd(const std::filesystem::path& host)
      : fd(::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  ~FolderFd() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

constexpr std::size_t kMaxCount = std::numeric_limits<std::uint16_t>::max();

std::u16string_view Counted(std::u16string_view text) { return text.substr(0, std::min(text.size(), kMaxCount)); }

std::uint32_t AnnouncedSize(std::uint64_t size) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, std::numeric_limits<std::uint32_t>::max()));
}

class ListingWriter {
 public:
  ListingWriter(const HandsetFolder& folder, const std::vector<ExtraEntry>& extras, ListedSizes* sizes)
      : folder_(folder), extras_(extras), sizes_(sizes) {}

  void Folder(const HandsetPath& path, const std::filesystem::path& host) {
    const std::vector<HostChild> children = folder_.Children(host);
    // Open while its entries are described, which are then looked at by their names in it.
    const FolderFd open(host);
    std::vector<const ExtraEntry*> extras;
    const std::u16string key = path.Key();
    for (const ExtraEntry& extra : extras_) {
      HandsetPath extraFolder;
      if (ParseHandsetPath(extra.folder, &extraFolder) == PathProblem::kNone && extraFolder.Key() == key)
        extras.push_back(&extra);
    }
    // A folder with more entries than the count can say is listed with the first 65,535.
    const std::size_t count = std::min(children.size() + extras.size(), kMaxCount);
    out_.U16(static_cast<std::uint16_t>(count));
    std::size_t written = 0;
    for (const HostChild& child : children) {
      if (written++ == count) return;
      const HandsetPath childPath = path.Child(child.name);
      const EntryInfo info = folder_.Describe(childPath, child.host, open.fd);
      out_.Text(Counted(info.name));
      out_.U32(info.attributes);
      if (info.IsFolder()) {
        Folder(childPath, child.host);
      } else {
        File(info);
        if (sizes_) (*sizes_)[childPath.Key()] = AnnouncedSize(info.size);
      }
    }
    for (const ExtraEntry* extra : extras) {
      if (written++ == count) return;
      out_.Text(Counted(extra->name));
      out_.U32(extra->attributes | (extra->isFolder ? kAttributeFolder : 0));
      if (extra->isFolder) {
        out_.U16(0);
      } else {
        out_.U64(static_cast<std::uint64_t>(extra->handsetTime));
        out_.U32(extra->size);
        out_.Text(Counted(extra->type));
      }
    }
  }

  void File(const EntryInfo& info) {
    out_.U64(static_cast<std::uint64_t>(dab::time::FileTimeToHandsetTime(info.lastWrite)));
    out_.U32(AnnouncedSize(info.size));
    out_.Text(Counted(info.type));
  }

  ByteWriter& Out() { return out_; }

 private:
  const HandsetFolder& folder_;
  const std::vector<ExtraEntry>& extras_;
  ListedSizes* sizes_;
  ByteWriter out_;
};

}  // namespace

Bytes BuildDriveListing(const HandsetFolder& folder, char16_t drive, const std::vector<ExtraEntry>& extras,
                        ListedSizes* sizes) {
  HandsetPath root;
  root.drive = drive;
  const HandsetFolder::Resolved resolved = folder.Resolve(root);
  ListingWriter writer(folder, extras, sizes);
  writer.Out().Text(root.Text());
  writer.Out().U32(kAttributeFolder);
  writer.Folder(root, resolved.host);
  return writer.Out().Take();
}

}  // namespace dab::handset
