/*
 * Keeps one failure text per thread: Fail replaces it, ClearLastError empties it, and
 * LastErrorText hands out a copy.
 */
#include "platform/com/last_error.h"

#include <utility>

#include "platform/com/com_runtime.h"

namespace dab::com {
namespace {

thread_local std::string t_lastError;

}  // namespace

HRESULT Fail(HRESULT result, std::string text) {
  t_lastError = std::move(text);
  return result;
}

void ClearLastError() { t_lastError.clear(); }

std::string LastErrorText() { return t_lastError; }

}  // namespace dab::com
