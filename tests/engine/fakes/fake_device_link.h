/*
 * Answers the engine's device link calls from two tables that a test fills: PC paths with their
 * attributes, times and sizes, and handset drive letters with their volume names. Opening or
 * listing looks a path up by its folded key and hands out new entry objects, each a snapshot that
 * later changes to the tables don't reach. Methods answer with a status, 0 for success, and give
 * objects back through pointers whose reference the caller owns. Copying, deleting and directory
 * calls fail, so the tree changes only through AddPcFolder and AddPcFile.
 */
#pragma once
// A device link over an in-memory PC tree and a table of handset drives, for tests that need
// exact control of what the PC side shows. Handset files cannot be copied (status 2).

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "interfaces/device_link.h"
#include "platform/base/com_object.h"
#include "platform/base/com_ptr.h"
#include "platform/base/text.h"
#include "platform/time/filetime.h"

namespace dab::engine::testing {

// One object serves both as the item of a listing and as the entry it leads to. Its values are
// fixed when it is made.
class FakeEntry final : public ComObject<IDeviceLinkEntry> {
 public:
  FakeEntry(std::u16string name, DWORD attributes, FILETIME lastWrite, std::uint64_t size = 0)
      : name_(std::move(name)), attributes_(attributes), lastWrite_(lastWrite), size_(size) {}
  // The pointer leads into the entry's own block, so it is good only while the caller holds the
  // entry. The block is built once, and later calls give the same address.
  HRESULT DAB_COM_CALL GetInfo(const BYTE** block) override {
    if (block_.empty()) {  // made when asked: most entries are never asked
      // Zero-filled, so every field other than the time and the size reads as 0.
      block_.assign(kEntryInfoBlockSize, 0);
      std::memcpy(block_.data() + kEntryInfoLastWriteOffset, &lastWrite_, sizeof lastWrite_);
      std::memcpy(block_.data() + kEntryInfoSizeOffset, &size_, sizeof size_);
    }
    *block = block_.data();
    return S_OK;
  }
  // The caller's buffer must have room for 260 characters.
  HRESULT DAB_COM_CALL GetName(OLECHAR* name) override {
    text::CopyToBuffer(name, 260, name_);
    return S_OK;
  }
  HRESULT DAB_COM_CALL Reserved5() override { return E_NOTIMPL; }
  HRESULT DAB_COM_CALL GetAttributes(DWORD* attributes) override {
    *attributes = attributes_;
    return S_OK;
  }
  // Gives back the entry itself with one more reference, so the caller releases this pointer as
  // well as the one it asked through.
  HRESULT DAB_COM_CALL GetEntry(IDeviceLinkEntry** entry) override {
    AddRef();
    *entry = this;
    return S_OK;
  }

 private:
  std::u16string name_;
  DWORD attributes_;
  FILETIME lastWrite_;
  std::uint64_t size_;
  std::vector<BYTE> block_;
};

class FakeEnum final : public ComObject<IDeviceLinkEnum> {
 public:
  explicit FakeEnum(std::vector<ComPtr<FakeEntry>> items) : items_(std::move(items)) {}
  // Gives one entry at a time, whatever number is asked for. The list keeps its own reference, so
  // the same entries can be given again after Reset.
  HRESULT DAB_COM_CALL Next(ULONG, IDeviceLinkEntry** entry, ULONG* fetched) override {
    *fetched = 0;
    *entry = nullptr;
    // The end is S_OK with a count of 0 and a null entry, not the S_FALSE usual for COM
    // enumerators, so a caller has to look at the count.
    if (next_ >= items_.size()) return S_OK;
    *entry = ComPtr<FakeEntry>(items_[next_++].Get()).Detach();
    *fetched = 1;
    return S_OK;
  }
  HRESULT DAB_COM_CALL Reserved4() override { return E_NOTIMPL; }
  HRESULT DAB_COM_CALL Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<ComPtr<FakeEntry>> items_;
  std::size_t next_ = 0;
};

class FakeDriveInfo final : public ComObject<IDriveInfo> {
 public:
  // Writes the name as two-byte units into a zeroed block, where the zeros after it end the
  // string. "Card" fills eight bytes from the offset. Stopping at 259 characters leaves the 260th
  // for the terminator.
  explicit FakeDriveInfo(const std::u16string& volume) : block_(kDriveInfoBlockSize, 0) {
    for (std::size_t i = 0; i < volume.size() && i < 259; ++i)
      std::memcpy(block_.data() + kDriveInfoVolumeNameOffset + 2 * i, &volume[i], 2);
  }
  HRESULT DAB_COM_CALL GetData(const BYTE** block) override {
    *block = block_.data();
    return S_OK;
  }

 private:
  std::vector<BYTE> block_;
};

// Tests set the public fields to steer the answers and read them to see what the engine sent.
// Reserved methods report success and do nothing.
class FakeDeviceLink final : public ComObject<IDeviceLink> {
 public:
  // The PC tree: full PC paths ("D:\Data\Backup\Internal\a.txt"), folders and files.
  void AddPcFolder(const std::u16string& path) { pc_[Key(path)] = {path, 0x10, {}, 0}; }
  // A path with the same key replaces the earlier item. Parent folders aren't made along with the
  // file: a folder has to be added by itself before it can be listed.
  void AddPcFile(const std::u16string& path, FILETIME lastWrite, std::uint64_t size = 0, DWORD attributes = 0x20) {
    pc_[Key(path)] = {path, attributes, lastWrite, size};
  }
  // Handset drives: letter → volume name (drive C's is never shown).
  std::map<char16_t, std::u16string> drives{{u'C', u"Phone"}};
  LONG linkStatus = 0;
  LONG baudRate = 115200;
  // Counts every call of EnumerateDirectory, including those that fail.
  int enumerations = 0;

  // The sink is only held; no method of this class calls it.
  LONG DAB_COM_CALL SetEventSink(IDeviceLinkEvents* sink) override {
    sink_ = ComPtr<IDeviceLinkEvents>(sink);
    return 0;
  }
  LONG DAB_COM_CALL Reserved4() override { return 0; }
  LONG DAB_COM_CALL GetLinkInfo(LONG* status, LONG* baud, LONG*) override {
    *status = linkStatus;
    *baud = baudRate;
    return 0;
  }
  LONG DAB_COM_CALL SetTimeout(LONG value) override {
    timeout = value;
    return 0;
  }
  LONG DAB_COM_CALL Reserved7() override { return 0; }
  // Each drive gives a letter, a colon and a null, and one more null ends the list: drives C and D
  // make "C:", null, "D:", null, null, seven characters in letter order. At most length characters
  // are copied, and the doubling turns characters into bytes.
  LONG DAB_COM_CALL GetDriveList(const LocatedPath*, OLECHAR* buffer, LONG length) override {
    std::u16string list;
    for (auto& [letter, name] : drives) list += std::u16string{letter, u':', u'\0'};
    list.push_back(u'\0');
    std::memcpy(buffer, list.data(), std::min<std::size_t>(list.size(), static_cast<std::size_t>(length)) * 2);
    return 0;
  }
  // The letter is made upper case before the search, so keys in drives must be upper case. A
  // letter not in the table gives 21 and leaves the output untouched.
  LONG DAB_COM_CALL GetDriveInfo(const LocatedPath* path, IDriveInfo** info) override {
    auto found = drives.find(text::AsciiUpper(path->path[0]));
    if (found == drives.end()) return 21;
    *info = new FakeDriveInfo(found->second);
    return 0;
  }
  // Kept for the test to read; a null text is recorded as an empty one.
  LONG DAB_COM_CALL ApplyDriveText(const LocatedPath*, const OLECHAR* text) override {
    appliedText = text ? text : u"";
    return 0;
  }
  LONG DAB_COM_CALL Reserved11() override { return 0; }
  // A handset path gets the same status as a PC path that isn't in the tree. The new entry's first
  // reference passes to the caller.
  LONG DAB_COM_CALL OpenEntry(const LocatedPath* path, IDeviceLinkEntry** entry) override {
    if (path->location != LocationPc) return 2;
    auto found = pc_.find(Key(path->path));
    if (found == pc_.end()) return 2;
    *entry = new FakeEntry(LeafOf(found->second.path), found->second.attributes, found->second.lastWrite,
                           found->second.size);
    return 0;
  }
  LONG DAB_COM_CALL CopyFile(const LocatedPath*, const LocatedPath*, LONG) override { return 2; }
  LONG DAB_COM_CALL DeleteFile(const LocatedPath*) override { return 2; }
  LONG DAB_COM_CALL Reserved15() override { return 0; }
  LONG DAB_COM_CALL Reserved16() override { return 0; }
  // Reports success but leaves the tree as it is, so an entry opened afterwards still shows the
  // attributes it was added with.
  LONG DAB_COM_CALL SetAttributes(const LocatedPath*, DWORD) override { return 0; }
  // Lists the direct children of one folder. "D:\Data\Backup\*.*" is cut to "D:\Data\Backup", and
  // the items one level below that are collected. On status 3 neither output is written.
  LONG DAB_COM_CALL EnumerateDirectory(const LocatedPath* pattern, IDeviceLinkEnum** items, WORD* count) override {
    ++enumerations;
    std::u16string folder(pattern->path);
    // The length is tested first because size() - 4 is unsigned and would wrap for a shorter
    // pattern, making substr throw.
    if (folder.size() < 4 || folder.substr(folder.size() - 4) != u"\\*.*") return 3;
    folder.resize(folder.size() - 4);
    // The folder itself must be in the tree. One that is there but empty succeeds with a count of
    // 0.
    if (!pc_.contains(Key(folder))) return 3;
    std::vector<ComPtr<FakeEntry>> found;
    // The closing backslash keeps out the folder itself and siblings such as "Backup2" when
    // "Backup" is listed.
    const std::u16string prefix = Key(folder) + u'\\';
    // Everything below the folder sorts right after its prefix.
    for (auto it = pc_.lower_bound(prefix); it != pc_.end() && it->first.starts_with(prefix); ++it) {
      // A further backslash after the prefix means the item lies deeper, in a subfolder, so it
      // isn't part of this listing.
      if (it->first.find(u'\\', prefix.size()) != std::u16string::npos) continue;
      const Item& item = it->second;
      found.push_back(
          ComPtr<FakeEntry>::Adopt(new FakeEntry(LeafOf(item.path), item.attributes, item.lastWrite, item.size)));
    }
    *count = static_cast<WORD>(found.size());
    *items = new FakeEnum(std::move(found));
    return 0;
  }
  // Engine code can't make folders here; a test that needs one adds it with AddPcFolder.
  LONG DAB_COM_CALL CreateDirectory(const LocatedPath*) override { return 5; }
  LONG DAB_COM_CALL RemoveDirectory(const LocatedPath*) override { return 5; }
  LONG DAB_COM_CALL CopyDirectory(const LocatedPath*, const LocatedPath*, LONG) override { return 5; }
  LONG DAB_COM_CALL Reserved22() override { return 0; }
  LONG DAB_COM_CALL Reserved23() override { return 0; }
  LONG DAB_COM_CALL Reserved24() override { return 0; }
  LONG DAB_COM_CALL Reserved25() override { return 0; }
  LONG DAB_COM_CALL Reserved26() override { return 0; }
  // Points into the link itself, so the block is good only while the link lives.
  LONG DAB_COM_CALL GetLinkState(const DWORD** block) override {
    *block = state_;
    return 0;
  }
  LONG DAB_COM_CALL Reserved28() override { return 0; }
  LONG DAB_COM_CALL Reserved29() override { return 0; }
  LONG DAB_COM_CALL Reserved30() override { return 0; }
  LONG DAB_COM_CALL Reserved31() override { return 0; }
  LONG DAB_COM_CALL Reserved32() override { return 0; }
  LONG DAB_COM_CALL Reserved33() override { return 0; }
  LONG DAB_COM_CALL BackupConfiguration(LONG, const LocatedPath*) override { return 0; }

  LONG timeout = 0;
  std::u16string appliedText;

 private:
  struct Item {
    std::u16string path;
    DWORD attributes;
    FILETIME lastWrite;
    std::uint64_t size;
  };
  // Storing and searching both go through this folding; a path looked up without it could miss its
  // item.
  static std::u16string Key(std::u16string_view path) { return text::FoldName(path); }
  // Without a backslash rfind gives npos, and adding 1 wraps to 0, so the whole text is the name.
  static std::u16string LeafOf(const std::u16string& path) { return path.substr(path.rfind(u'\\') + 1); }

  // Has to stay an ordered map: EnumerateDirectory starts at lower_bound and stops at the first
  // key without the prefix. The item keeps the path as it was given, since the key is folded.
  std::map<std::u16string, Item> pc_;
  ComPtr<IDeviceLinkEvents> sink_;
  DWORD state_[4] = {1, 0, 0, 0};
};

}  // namespace dab::engine::testing
