/*
 * Answers the handset source's calls by turning paths and times into the handset's forms, sending
 * the request through the shared RfsvClient and mapping its status and entries back. The client
 * handles one exchange at a time, so NcpSource and the files and sinks it hands out lock the same
 * mutex around their calls to it. Open and Create pass a remote handle to an NcpFile or NcpSink,
 * which then owns it and closes it. Names that cannot be converted are turned down before a
 * request is sent.
 */
#include "handset/ncp/ncp_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "handset/ncp/epoc_errors.h"
#include "handset/ncp/epoc_text.h"

namespace dab::handset::ncp {

namespace {

// A path in the handset's code page; a folder's ends with its backslash.
std::optional<std::string> WirePath(const HandsetPath& path, bool folder) {
  // The text must not be empty when folder is set, since back() is read. Callers report a failed
  // conversion as kErrBadName.
  std::u16string text = path.Text();
  if (folder && text.back() != u'\\') text += u'\\';
  return ToEpocText(text);
}

// An open file, with the bytes read when it was opened (`head`) served first.
class NcpFile final : public SourceFile {
 public:
  NcpFile(std::shared_ptr<RfsvClient> client, std::shared_ptr<std::mutex> mutex, std::uint32_t handle,
          std::uint64_t size, Bytes head)
      : client_(std::move(client)), mutex_(std::move(mutex)), handle_(handle), size_(size), head_(std::move(head)) {}
  ~NcpFile() override {
    std::lock_guard lock(*mutex_);
    // Without this test, closing on a dropped link would make Request connect again just to close
    // a handle that went with the old link.
    if (client_->Connected()) client_->Close(handle_);
  }
  std::uint64_t Size() const override { return size_; }
  HandsetStatus Read(std::span<std::uint8_t> into, std::size_t* got) override {
    *got = std::min(into.size(), head_.size() - headUsed_);
    // With a head of 100 bytes and a buffer of 64, the first call copies 64 and the second the
    // remaining 36, then asks the handset for 28 more unless the file ended in its head.
    std::memcpy(into.data(), head_.data() + headUsed_, *got);
    headUsed_ += *got;
    std::lock_guard lock(*mutex_);
    Bytes data;
    while (*got < into.size() && !ended_) {
      const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(into.size() - *got, kReadChunk));
      const std::int32_t status = client_->Read(handle_, want, &data);
      if (status != kEpocNone) return HandsetStatusFromEpoc(status);
      if (data.empty()) break;
      // RfsvClient::Read refuses answers longer than want, so this copy stays within the buffer.
      std::memcpy(into.data() + *got, data.data(), data.size());
      *got += data.size();
    }
    return kErrNone;
  }
  // The file ended within its head: no more reads go to the handset.
  void EndsWithHead() { ended_ = true; }

 private:
  // Shared ownership lets an open file outlive the NcpSource that made it.
  std::shared_ptr<RfsvClient> client_;
  std::shared_ptr<std::mutex> mutex_;
  std::uint32_t handle_;
  std::uint64_t size_;
  Bytes head_;
  std::size_t headUsed_ = 0;
  bool ended_ = false;
};

class NcpSink final : public SourceSink {
 public:
  NcpSink(std::shared_ptr<RfsvClient> client, std::shared_ptr<std::mutex> mutex, std::uint32_t handle)
      : client_(std::move(client)), mutex_(std::move(mutex)), handle_(handle) {}
  ~NcpSink() override {
    if (open_) {
      std::lock_guard lock(*mutex_);
      if (client_->Connected()) client_->Close(handle_);
    }
  }
  HandsetStatus Write(std::span<const std::uint8_t> data) override {
    std::lock_guard lock(*mutex_);
    return HandsetStatusFromEpoc(client_->Write(handle_, data));
  }
  HandsetStatus Commit() override {
    std::lock_guard lock(*mutex_);
    // Cleared before the close, so the destructor does not close the handle a second time, even
    // when this close fails.
    open_ = false;
    return HandsetStatusFromEpoc(client_->Close(handle_));
  }

 private:
  std::shared_ptr<RfsvClient> client_;
  std::shared_ptr<std::mutex> mutex_;
  std::uint32_t handle_;
  bool open_ = true;
};

}  // namespace

HandsetStatus HandsetStatusFromEpoc(std::int32_t status) {
  // Checked before the cast: 5 or -200 becomes -2, while -128 to 0 pass through unchanged.
  if (status < -128 || status > 0) return static_cast<HandsetStatus>(-2);  // general failure
  return static_cast<HandsetStatus>(status);
}

std::u16string TypeFromUids(const std::array<std::uint32_t, 3>& uids) {
  if (uids[0] == 0 && uids[1] == 0 && uids[2] == 0) return {};
  char text[48];
  // The numbers are padded to eight digits: 0x10, 0 and 0x2A give "UID 00000010 00000000
  // 0000002A", 30 characters and a NUL, which text has room for.
  std::snprintf(text, sizeof text, "UID %08X %08X %08X", uids[0], uids[1], uids[2]);
  return std::u16string(text, text + std::strlen(text));
}

EntryInfo NcpSource::Describe(const RfsvEntry& entry) const {
  EntryInfo info;
  info.name = FromEpocText(entry.name);
  // The bits the engine knows (read-only, hidden, system, folder, archive); "normal" is their absence.
  info.attributes = entry.attributes & (kEpocSettable | kEpocDirectory);
  info.lastWrite = clock_.ToUtc(entry.modified);
  if (!info.IsFolder()) {
    info.size = entry.size;
    info.type = TypeFromUids(entry.uids);
  }
  return info;
}

HandsetStatus NcpSource::Drives(std::vector<SourceDrive>* drives) {
  drives->clear();
  std::lock_guard lock(*mutex_);
  std::array<bool, 26> present{};
  if (const std::int32_t status = client_->DriveList(&present); status != kEpocNone)
    return HandsetStatusFromEpoc(status);
  for (std::size_t i = 0; i < present.size(); ++i) {
    if (!present[i]) continue;
    RfsvDrive drive;
    const std::int32_t status = client_->DriveInfo(static_cast<char>('A' + i), &drive);
    if (status == kEpocNotReady) continue;  // a slot without its card
    // Another failure ends the call, leaving the drives found so far in the list.
    if (status != kEpocNone) return HandsetStatusFromEpoc(status);
    drives->push_back({static_cast<char16_t>(u'A' + i), FromEpocText(drive.name)});
  }
  return kErrNone;
}

HandsetStatus NcpSource::List(const HandsetPath& folder, std::vector<EntryInfo>* entries) {
  entries->clear();
  const auto wire = WirePath(folder, true);
  if (!wire) return kErrBadName;
  std::vector<RfsvEntry> listed;
  std::lock_guard lock(*mutex_);
  if (const std::int32_t status = client_->ReadFolder(*wire, &listed); status != kEpocNone)
    return HandsetStatusFromEpoc(status);
  entries->reserve(listed.size());
  for (const RfsvEntry& entry : listed) {
    // A name that could lead out of its folder is not one to follow.
    if (entry.name.empty() || entry.name == "." || entry.name == ".." ||
        entry.name.find_first_of(std::string_view("\\/:\0", 4)) != std::string::npos)
      continue;
    entries->push_back(Describe(entry));
  }
  return kErrNone;
}

HandsetStatus NcpSource::Stat(const HandsetPath& path, EntryInfo* info) {
  if (path.IsRoot()) {
    // A drive root is no entry of its own on the file service.
    *info = EntryInfo{};
    info->name = std::u16string(1, path.drive) + u":";
    info->attributes = kAttributeFolder;
    return kErrNone;
  }
  const auto wire = WirePath(path, false);
  if (!wire) return kErrBadName;
  RfsvEntry entry;
  std::lock_guard lock(*mutex_);
  if (const std::int32_t status = client_->Entry(*wire, &entry); status != kEpocNone)
    return HandsetStatusFromEpoc(status);
  *info = Describe(entry);
  // The entry carries the name the caller asked by, in place of the one in the answer.
  info->name = path.names.back();
  return kErrNone;
}

// A file is opened and its first part read at once: a file shorter than one read is then known
// whole, and only a longer one costs a look at its entry for its size.
HandsetStatus NcpSource::Open(const HandsetPath& path, std::unique_ptr<SourceFile>* file) {
  if (path.IsRoot()) return kErrAccessDenied;
  const auto wire = WirePath(path, false);
  if (!wire) return kErrBadName;
  // Held over the whole opening, so no other request comes between the open, the first read and
  // the entry lookup.
  std::lock_guard lock(*mutex_);
  std::uint32_t handle = 0;
  if (const std::int32_t status = client_->OpenForReading(*wire, &handle); status != kEpocNone)
    return HandsetStatusFromEpoc(status);
  Bytes head;
  std::int32_t status = client_->Read(handle, kReadChunk, &head);
  std::uint64_t size = head.size();
  // A full first read leaves it open whether more follows, so a file of exactly kReadChunk bytes
  // also takes the entry lookup; a shorter one has its size from the head alone.
  if (status == kEpocNone && head.size() == kReadChunk) {
    RfsvEntry entry;
    status = client_->Entry(*wire, &entry);
    // The size is not put below the bytes already read, even if the entry states less.
    size = std::max<std::uint64_t>(entry.size, head.size());
  }
  if (status != kEpocNone) {
    // No NcpFile owns the handle yet, so it is closed here; status keeps the first error, as the
    // result of Close is ignored.
    if (client_->Connected()) client_->Close(handle);
    return HandsetStatusFromEpoc(status);
  }
  // Worked out before head is moved from in the next statement.
  const bool whole = head.size() < kReadChunk;
  auto opened = std::make_unique<NcpFile>(client_, mutex_, handle, size, std::move(head));
  if (whole) opened->EndsWithHead();
  *file = std::move(opened);
  return kErrNone;
}

HandsetStatus NcpSource::SetAttributes(const HandsetPath& path, DWORD attributes) {
  const auto wire = WirePath(path, false);
  if (!wire) return kErrBadName;
  // Bits outside kEpocSettable are left out of both masks. A settable bit goes into exactly one of
  // them, so the call replaces the whole settable set and does not merely add to it.
  const std::uint32_t set = attributes & kEpocSettable;
  std::lock_guard lock(*mutex_);
  return HandsetStatusFromEpoc(client_->SetAttributes(*wire, set, kEpocSettable & ~set));
}

HandsetStatus NcpSource::SetLastWrite(const HandsetPath& path, FILETIME time) {
  const auto wire = WirePath(path, false);
  if (!wire) return kErrBadName;
  std::lock_guard lock(*mutex_);
  return HandsetStatusFromEpoc(client_->SetModified(*wire, clock_.FromUtc(time)));
}

HandsetStatus NcpSource::Create(const HandsetPath& path, std::unique_ptr<SourceSink>* sink) {
  const auto wire = WirePath(path, false);
  if (!wire || path.IsRoot()) return kErrBadName;
  std::uint32_t handle = 0;
  std::lock_guard lock(*mutex_);
  // A file of this name is replaced at this point, before the sink gets data, so giving up on the
  // sink does not bring the old one back.
  if (const std::int32_t status = client_->Replace(*wire, &handle); status != kEpocNone)
    return HandsetStatusFromEpoc(status);
  *sink = std::make_unique<NcpSink>(client_, mutex_, handle);
  return kErrNone;
}

HandsetStatus NcpSource::Rename(const HandsetPath& from, const HandsetPath& to) {
  const auto fromWire = WirePath(from, false);
  const auto toWire = WirePath(to, false);
  if (!fromWire || !toWire) return kErrBadName;
  std::lock_guard lock(*mutex_);
  return HandsetStatusFromEpoc(client_->Rename(*fromWire, *toWire));
}

HandsetStatus NcpSource::Delete(const HandsetPath& path) {
  const auto wire = WirePath(path, false);
  if (!wire) return kErrBadName;
  std::lock_guard lock(*mutex_);
  return HandsetStatusFromEpoc(client_->Delete(*wire));
}

HandsetStatus NcpSource::MakeFolder(const HandsetPath& path) {
  const auto wire = WirePath(path, true);
  if (!wire) return kErrBadName;
  std::lock_guard lock(*mutex_);
  return HandsetStatusFromEpoc(client_->MakeFolders(*wire));
}

HandsetStatus NcpSource::RemoveFolder(const HandsetPath& path) {
  const auto wire = WirePath(path, true);
  // A drive root is refused here, so no request to remove it reaches the handset.
  if (!wire || path.IsRoot()) return kErrBadName;
  std::lock_guard lock(*mutex_);
  return HandsetStatusFromEpoc(client_->RemoveFolder(*wire));
}

DWORD NcpSource::BaudRate() {
  std::lock_guard lock(*mutex_);
  // 0 stands for a speed that ncpd did not give or a link that could not be made.
  return client_->Speed().value_or(0);
}

}  // namespace dab::handset::ncp
