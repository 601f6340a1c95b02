// dab::Bstr, the owner of one BSTR.

#include "platform/base/bstr.h"

#include <new>
#include <utility>

namespace dab {

// Even an empty view gets a block of its own, so null here means only that the allocation failed.
Bstr::Bstr(std::u16string_view text) : text_(SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()))) {
  if (!text_) throw std::bad_alloc();
}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
  // Without this test a self-move would free the text and then keep the dangling pointer.
  if (this != &other) {
    SysFreeString(text_);
    text_ = other.Detach();
  }
  return *this;
}

BSTR Bstr::Detach() { return std::exchange(text_, nullptr); }

}  // namespace dab
