// The per-thread reason of the last failed class lookup. On Windows a thread_local with a
// destructor would take a reference on the library that holds it until the thread ends, so that
// CoFreeUnusedLibraries could never unload it: the text is kept in a plain buffer instead.

#include <algorithm>
#include <cstring>

#include "platform/com/com_runtime.h"
#include "platform/com/last_error.h"

namespace dab::com {
namespace {

constexpr std::size_t kRoom = 1024;
thread_local char t_lastError[kRoom];

}  // namespace

HRESULT Fail(HRESULT result, std::string text) {
  const std::size_t length = std::min(text.size(), kRoom - 1);
  std::memcpy(t_lastError, text.data(), length);
  t_lastError[length] = '\0';
  return result;
}

void ClearLastError() { t_lastError[0] = '\0'; }

std::string LastErrorText() { return t_lastError; }

}  // namespace dab::com
