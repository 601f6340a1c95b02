#pragma once
// BSTR: a counted UTF-16 string whose length (in bytes) sits in the 4 bytes before the text, with
// a NUL after it. Null stands for the empty string.

#include <string>
#include <string_view>

#include "platform/base/win_types.h"

using BSTR = OLECHAR*;

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, unsigned int length);
void SysFreeString(BSTR text);
unsigned int SysStringLen(BSTR text);

namespace dab {

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text);
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : text_(other.Detach()) {}
  Bstr& operator=(Bstr&& other) noexcept;
  ~Bstr() { SysFreeString(text_); }

  BSTR Get() const { return text_; }
  BSTR Detach();
  std::u16string_view View() const { return text_ ? std::u16string_view(text_, SysStringLen(text_)) : std::u16string_view(); }

 private:
  BSTR text_ = nullptr;
};

}  // namespace dab
