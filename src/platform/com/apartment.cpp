// Per-thread apartments. Nothing here marshals calls between threads: an apartment is only the
// count of CoInitialize calls that the thread has not yet paired with CoUninitialize.

#include "platform/com/com_runtime.h"

namespace {

thread_local unsigned t_initializations = 0;

}  // namespace

HRESULT CoInitialize(void* /*reserved*/) { return t_initializations++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (t_initializations > 0) --t_initializations;
}
