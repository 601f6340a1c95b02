#pragma once
// The per-thread reason of the last failed class lookup (see dab::com::LastErrorText).

#include <string>

#include "platform/base/hresult.h"

#pragma GCC visibility push(hidden)

namespace dab::com {

// Records `text` as the reason and passes `result` through, so that a failure reads
// `return Fail(CO_E_DLLNOTFOUND, "...")`.
HRESULT Fail(HRESULT result, std::string text);
void ClearLastError();

}  // namespace dab::com

#pragma GCC visibility pop
