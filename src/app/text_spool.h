#pragma once
// Text written now and read back once, later: kept in a temporary file (removed when the spool
// goes), so that a report of a million files does not stay in memory; in memory only when no
// temporary file can be made.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dab::app {

class TextSpool {
 public:
  TextSpool();
  TextSpool(TextSpool&&) noexcept = default;
  TextSpool& operator=(TextSpool&&) noexcept = default;

  void Write(std::string_view text);
  // Everything written, in pieces, to `out`. False when the temporary file could not be read back.
  bool CopyTo(const std::function<void(std::string_view)>& out);
  // Everything written, as one text.
  std::string Text();

 private:
  struct Close {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Close> file_;
  std::size_t spooled_ = 0;  // bytes in the file
  std::string memory_;  // when there is no file, or the file could not be written
  bool failed_ = false;  // what the file held could not be read back when a write to it failed
};

}  // namespace dab::app
