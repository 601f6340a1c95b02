/*
 * Ends the process by a signal that cannot be caught or ignored.
 */
#include "platform/base/crash_point.h"

#if DABACKUP_CRASH_POINTS

#include <signal.h>
#include <unistd.h>

namespace dab::crash::detail {

void EndAtOnce() {
  raise(SIGKILL);
  // Never returns to the caller, as [[noreturn]] promises.
  for (;;) pause();
}

}  // namespace dab::crash::detail

#endif
