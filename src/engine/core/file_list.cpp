/*
 * Holds a queue of entries in blocks of equal size and moves blocks to a temporary file when more
 * than blocksInMemory_ of them are in memory. An entry's position counts from the first one added,
 * dropped ones included, so dividing it by blockEntries_ gives the block and the remainder the
 * place in it. Access goes through Reach, which loads a spilled block and then lets MakeRoom spill
 * another. A reference to an entry therefore holds only until a later access or push_back spills
 * its block.
 */
#include "engine/core/file_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace dab::engine {
namespace {

// The entries of one block as the temporary file holds them, in this computer's byte order
// (the file lives only as long as the list).
class BlockWriter {
 public:
  // Copies the raw bytes of the value, so T must be a plain type without pointers; texts go
  // through PutText.
  template <typename T>
  void Put(const T& value) {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof(T));
  }
  // The count of 16-bit units comes first, then the units: "ab" takes 4 + 4 bytes.
  void PutText(const std::u16string& text) {
    Put(static_cast<std::uint32_t>(text.size()));
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    bytes_.insert(bytes_.end(), p, p + text.size() * sizeof(char16_t));
  }
  const std::vector<unsigned char>& Bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

class BlockReader {
 public:
  // Keeps a reference, so the bytes must outlive the reader.
  explicit BlockReader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  template <typename T>
  T Get() {
    T value;
    // Copied rather than read in place, because a value behind a text may lie at an address that
    // does not suit its type.
    std::memcpy(&value, Take(sizeof(T)), sizeof(T));
    return value;
  }
  std::u16string GetText() {
    const std::size_t units = Get<std::uint32_t>();
    std::u16string text(units, u'\0');
    std::memcpy(text.data(), Take(units * sizeof(char16_t)), units * sizeof(char16_t));
    return text;
  }

 private:
  const unsigned char* Take(std::size_t count) {
    // Compares with what is left instead of adding to at_, so a huge count cannot wrap around.
    if (count > bytes_.size() - at_) throw std::runtime_error("a session list's temporary file was damaged");
    const unsigned char* p = bytes_.data() + at_;
    at_ += count;
    return p;
  }
  const std::vector<unsigned char>& bytes_;
  std::size_t at_ = 0;
};

// GetEntry reads the fields in this same order and with the same widths; a change to one needs the
// same change in the other.
void PutEntry(BlockWriter& out, const FileEntry& entry) {
  out.PutText(entry.path);
  out.PutText(entry.problemPath);
  out.PutText(entry.fileType);
  out.Put(entry.modified);
  // Written with 64 bits whatever the build; kNoShift comes back unchanged, since the cast in
  // GetEntry undoes the widening.
  out.Put(static_cast<std::uint64_t>(entry.shiftFirst));
  out.Put(entry.attributes);
  out.Put(entry.problemCode);
  out.Put(entry.size);
  out.Put(entry.problemKind);
  out.Put(static_cast<unsigned char>((entry.refusedByScan ? 1 : 0) | (entry.archiveFailed ? 2 : 0)));
}

FileEntry GetEntry(BlockReader& in) {
  FileEntry entry;
  entry.path = in.GetText();
  entry.problemPath = in.GetText();
  entry.fileType = in.GetText();
  entry.modified = in.Get<FILETIME>();
  entry.shiftFirst = static_cast<std::size_t>(in.Get<std::uint64_t>());
  entry.attributes = in.Get<DWORD>();
  entry.problemCode = in.Get<DWORD>();
  entry.size = in.Get<DWORD>();
  entry.problemKind = in.Get<WORD>();
  const auto flags = in.Get<unsigned char>();
  entry.refusedByScan = (flags & 1) != 0;
  entry.archiveFailed = (flags & 2) != 0;
  return entry;
}

std::vector<unsigned char> BlockBytes(const std::deque<FileEntry>& entries) {
  BlockWriter out;
  for (const FileEntry& entry : entries) PutEntry(out, entry);
  return out.Bytes();
}

// Lets Spill see whether a block has changed since it was last written, without keeping a copy of
// it.
std::uint64_t DigestOf(const std::vector<unsigned char>& bytes) {
  std::uint64_t digest = 14695981039346656037ull;  // FNV-1a
  for (unsigned char byte : bytes) digest = (digest ^ byte) * 1099511628211ull;
  return digest ^ bytes.size();
}

bool Seek(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::size_t MemoryEntries() {
  // Read once per process, at the first call. An empty, zero or non-numeric value gives the
  // standard number.
  static const std::size_t entries = [] {
    const std::size_t standard = FileList::kBlockEntries * FileList::kBlocksInMemory;
    const char* text = std::getenv(FileList::kMemoryEntriesVariable);
    if (text == nullptr || *text == '\0') return standard;
    const unsigned long long value = std::strtoull(text, nullptr, 10);
    return value == 0 ? standard : static_cast<std::size_t>(value);
  }();
  return entries;
}

}  // namespace

// The variable can only make blocks smaller: the clamp holds them between one entry and
// kBlockEntries.
FileList::FileList()
    : blockEntries_(std::clamp<std::size_t>(MemoryEntries() / kBlocksInMemory, 1, kBlockEntries)),
      blocksInMemory_(kBlocksInMemory) {}

// Zero is raised to 1, since positions are divided by the block size and MakeRoom needs room for
// the block it keeps.
FileList::FileList(std::size_t blockEntries, std::size_t blocksInMemory)
    : blockEntries_(std::max<std::size_t>(1, blockEntries)), blocksInMemory_(std::max<std::size_t>(1, blocksInMemory)) {}

FileList::~FileList() = default;

void FileList::push_back(FileEntry entry) {
  // With blocks of 4 and end_ at 8 this is block 2, which does not exist yet. With end_ at 9 it
  // does, and it may have to be loaded first.
  const std::size_t block = end_ / blockEntries_;
  if (block == blocks_.size()) {
    blocks_.emplace_back();
    inMemory_.push_back(block);
    MakeRoom(block);
  } else {
    Reach(block);
  }
  blocks_[block].entries.push_back(std::move(entry));
  // Must follow Reach, because Load works out from end_ how many entries the block has in the
  // file.
  ++end_;
}

void FileList::pop_front() {
  if (empty()) return;
  // The entry is emptied, not erased, so that its texts are freed while the others in the block
  // keep their places.
  At(first_) = FileEntry{};
  ++first_;
  if (first_ == end_) {
    clear();
    return;
  }
  // A block all of whose entries were dropped is let go.
  if (first_ % blockEntries_ == 0) {
    // With blocks of 4, first_ at 8 means block 1 (positions 4 to 7) is done. It stays in blocks_
    // as an empty shell to keep the numbering, but must leave inMemory_, or MakeRoom would count
    // and spill it.
    const std::size_t done = first_ / blockEntries_ - 1;
    blocks_[done].entries = {};
    blocks_[done].inMemory = false;
    blocks_[done].inFile = false;
    std::erase(inMemory_, done);
    if (lastBlock_ == done) lastBlock_ = static_cast<std::size_t>(-1);
  }
}

void FileList::clear() {
  blocks_.clear();
  inMemory_.clear();
  lastBlock_ = static_cast<std::size_t>(-1);
  first_ = end_ = 0;
  file_.reset();
  fileEnd_ = 0;
  spilled_ = false;
  // After a failed write the list may try the file again once it has been emptied.
  cannotSpill_ = false;
}

FileEntry& FileList::At(std::size_t physical) const {
  const std::size_t block = physical / blockEntries_;
  return Reach(block).entries[physical % blockEntries_];
}

FileList::Block& FileList::Reach(std::size_t block) const {
  // Repeated access to one block ends here; whatever takes a block out of memory must therefore
  // also reset lastBlock_.
  if (block == lastBlock_) return blocks_[block];
  if (!blocks_[block].inMemory) {
    Load(block);
    inMemory_.push_back(block);
    MakeRoom(block);
  } else if (spilled_) {
    // Least recently reached first: this block goes to the end.
    const auto it = std::find(inMemory_.begin(), inMemory_.end(), block);
    // With 3, 5, 7 in memory, reaching 3 gives 5, 7, 3. Until the first spill the order is left as
    // it is, which saves the search.
    if (it != inMemory_.end()) std::rotate(it, it + 1, inMemory_.end());
  }
  lastBlock_ = block;
  return blocks_[block];
}

void FileList::Load(std::size_t block) const {
  Block& b = blocks_[block];
  std::vector<unsigned char> bytes(static_cast<std::size_t>(b.length));
  // The seek is also what C requires between writing and reading on one stream.
  if (!Seek(file_.get(), b.offset) || std::fread(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
    throw std::runtime_error("a session list's temporary file could not be read back");
  // The last block may be part full: with blocks of 4 and end_ at 10, block 2 has 2 entries.
  const std::size_t count = std::min(blockEntries_, end_ - block * blockEntries_);
  BlockReader in(bytes);
  for (std::size_t i = 0; i < count; ++i) b.entries.push_back(GetEntry(in));
  b.inMemory = true;
}

void FileList::MakeRoom(std::size_t keep) const {
  while (inMemory_.size() > blocksInMemory_ && !cannotSpill_) {
    // The block just reached must stay. A second one exists here, as the size is above
    // blocksInMemory_, which is at least 1.
    const std::size_t oldest = inMemory_.front() != keep ? inMemory_.front() : inMemory_[1];
    if (!Spill(oldest)) {
      // When the file cannot be made or written, the blocks stay in memory and the list simply
      // grows there.
      cannotSpill_ = true;
      return;
    }
    std::erase(inMemory_, oldest);
    if (lastBlock_ == oldest) lastBlock_ = static_cast<std::size_t>(-1);
  }
}

bool FileList::Spill(std::size_t block) const {
  Block& b = blocks_[block];
  const std::vector<unsigned char> bytes = BlockBytes(b.entries);
  const std::uint64_t digest = DigestOf(bytes);
  // A block that was loaded and only read is dropped without a write, since its bytes are still in
  // the file.
  if (!b.inFile || b.digest != digest) {
    if (!file_) file_.reset(std::tmpfile());
    if (!file_) return false;
    // A changed block of the same length takes its old place; any other goes to the end.
    const bool inPlace = b.inFile && b.length == bytes.size();
    const std::uint64_t at = inPlace ? b.offset : fileEnd_;
    if (!Seek(file_.get(), at) || std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) return false;
    // Blocks of 300 and 500 bytes put fileEnd_ at 800; if the first grows to 320 it goes to 800
    // and fileEnd_ becomes 1120, its old place staying unused.
    if (!inPlace) fileEnd_ += bytes.size();
    b.offset = at;
    b.length = bytes.size();
    b.digest = digest;
    b.inFile = true;
  }
  // The entries are let go only after the write has succeeded, so a failure above loses none.
  b.entries = {};
  b.inMemory = false;
  spilled_ = true;
  return true;
}

}  // namespace dab::engine
