#pragma once
// FileList: a session list of FileEntry values, in the order they were appended, reached by
// position. A small list lives in memory. Once a list passes a size (a handset of many files),
// its entries live in blocks of a temporary file, removed when the list goes (or with the
// process, however it ends), with a few blocks in memory: the list then costs a few megabytes
// whatever the number of its entries. Nothing in the file is needed after the session: the
// catalogue and the notes hold what a run must keep.
//
// An entry is reached through a reference, and changes made through it (a problem, a waiting
// shift) are kept: a block leaving memory is written back when it differs from what the file
// holds. A reference stays valid until the list is cleared or, in a list past its memory size,
// until entries of kBlocksInMemory other blocks of the same list have been reached; the engine
// walks its lists in order and holds a reference only while it works on that entry.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/core/file_entry.h"

namespace dab::engine {

class FileList {
 public:
  static constexpr std::size_t kBlockEntries = 1024;
  static constexpr std::size_t kBlocksInMemory = 32;
  // The entries a list keeps in memory before it spills: kBlockEntries * kBlocksInMemory, or
  // fewer in blocks of fewer entries when the environment variable below names a smaller number
  // (a test's way to make every list spill).
  static constexpr char kMemoryEntriesVariable[] = "DABACKUP_LIST_MEMORY_ENTRIES";

  FileList();
  // A list that keeps `blocksInMemory` blocks of `blockEntries` entries in memory.
  FileList(std::size_t blockEntries, std::size_t blocksInMemory);
  FileList(const FileList&) = delete;
  FileList& operator=(const FileList&) = delete;
  ~FileList();

  template <typename List, typename Entry>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = FileEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = Entry*;
    using reference = Entry&;

    Iterator() = default;
    Iterator(List* list, std::size_t at) : list_(list), at_(at) {}
    reference operator*() const { return (*list_)[at_]; }
    pointer operator->() const { return &(*list_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    List* list_ = nullptr;
    std::size_t at_ = 0;
  };
  using iterator = Iterator<FileList, FileEntry>;
  using const_iterator = Iterator<const FileList, const FileEntry>;

  std::size_t size() const { return end_ - first_; }
  bool empty() const { return end_ == first_; }
  FileEntry& operator[](std::size_t index) { return At(first_ + index); }
  const FileEntry& operator[](std::size_t index) const { return At(first_ + index); }
  FileEntry& front() { return (*this)[0]; }
  const FileEntry& front() const { return (*this)[0]; }
  FileEntry& back() { return (*this)[size() - 1]; }
  const FileEntry& back() const { return (*this)[size() - 1]; }

  void push_back(FileEntry entry);
  // Drops the first entry; the others keep their order and move down one position.
  void pop_front();
  void clear();

  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size()}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Whether some entries are held in the temporary file (for tests and figures).
  bool Spilled() const { return spilled_; }

 private:
  struct Block {
    // In memory, or empty while the block is in the file. A deque, so that an entry does not
    // move while its block fills.
    std::deque<FileEntry> entries;
    bool inMemory = true;
    bool inFile = false;
    std::uint64_t offset = 0;  // where the block's bytes begin in the file
    std::uint64_t length = 0;
    std::uint64_t digest = 0;  // of those bytes, to tell a changed block from the one in the file
  };
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  FileEntry& At(std::size_t physical) const;
  Block& Reach(std::size_t block) const;
  void Load(std::size_t block) const;
  void MakeRoom(std::size_t keep) const;
  // False when the block could not be written (it then stays in memory, and so do later ones).
  bool Spill(std::size_t block) const;

  std::size_t blockEntries_;
  std::size_t blocksInMemory_;
  std::size_t first_ = 0;  // positions below it were dropped from the front
  std::size_t end_ = 0;
  mutable std::deque<Block> blocks_;  // a deque: a block, and so its entries, never moves
  mutable std::vector<std::size_t> inMemory_;  // blocks in memory, least recently reached first
  mutable std::size_t lastBlock_ = static_cast<std::size_t>(-1);
  mutable std::unique_ptr<std::FILE, CloseFile> file_;
  mutable std::uint64_t fileEnd_ = 0;
  mutable bool spilled_ = false;
  mutable bool cannotSpill_ = false;
};

}  // namespace dab::engine
