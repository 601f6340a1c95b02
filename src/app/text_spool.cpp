/*
 * Appends text to a temporary file and hands it back in pieces of at most 64 KiB. Without a file,
 * or once a write to it comes up short, the text lives in memory instead and stays there. Reading
 * back leaves the file at its end, so that writing can go on.
 */
#include "app/text_spool.h"

#include <algorithm>
#include <array>

namespace dab::app {

TextSpool::TextSpool() : file_(std::tmpfile()) {}

void TextSpool::Write(std::string_view text) {
  if (file_) {
    if (std::fwrite(text.data(), 1, text.size(), file_.get()) == text.size()) {
      spooled_ += text.size();
      return;
    }
    // The disk is full, say: what the file holds before this text goes back to memory, and the
    // rest with it.
    std::string held(spooled_, '\0');
    // Only spooled_ bytes are read back: a short write may have left part of the new text after
    // them, and that text is added whole below.
    std::rewind(file_.get());
    if (std::fread(held.data(), 1, held.size(), file_.get()) != held.size()) failed_ = true;
    file_.reset();
    memory_ = std::move(held);
  }
  memory_ += text;
}

bool TextSpool::CopyTo(const std::function<void(std::string_view)>& out) {
  if (!file_) {
    if (failed_) return false;
    out(memory_);
    return true;
  }
  if (std::fflush(file_.get()) != 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0) return false;
  std::array<char, 64 * 1024> buffer;
  std::size_t left = spooled_;
  while (left > 0) {
    const std::size_t got = std::fread(buffer.data(), 1, std::min(left, buffer.size()), file_.get());
    if (got == 0) break;
    out(std::string_view(buffer.data(), got));
    left -= got;
  }
  const bool whole = left == 0;
  std::fseek(file_.get(), 0, SEEK_END);
  return whole;
}

std::string TextSpool::Text() {
  std::string text;
  CopyTo([&](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace dab::app
