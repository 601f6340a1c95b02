#pragma once
// The one error type of the SQLite layer: SQLite's extended result code and its message.

#include <stdexcept>
#include <string>

namespace dab::sqlite {

// Thrown from the shared library and caught in modules built with hidden visibility: its type
// information keeps default visibility so that every module sees one type.
class __attribute__((visibility("default"))) Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }            // extended result code
  int primary() const { return code_ & 0xFF; }  // SQLITE_CORRUPT, SQLITE_BUSY, ...

 private:
  int code_;
};

}  // namespace dab::sqlite
