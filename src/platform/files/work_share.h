#pragma once
// Many small independent pieces of work shared with a few threads kept for it: used where a
// folder's entries are each looked at with a system call or two, so that a folder of hundreds
// of entries costs a fraction of the time one thread would take.

#include <cstddef>
#include <functional>

namespace dab::files::detail {

// Calls `piece(i)` for every i in [0, count), on the calling thread and the kept ones, and
// returns when all are done. Pieces must not depend on one another. Small counts, and a process
// forked from the one that started the threads, run on the calling thread alone.
void ShareWork(std::size_t count, const std::function<void(std::size_t)>& piece);

// The same for pieces that mostly wait for the disk (a sync each): up to 16 at once, so that
// their waits overlap, and a file system that commits its journal for each sync commits once for
// the syncs that wait together.
void ShareWaits(std::size_t count, const std::function<void(std::size_t)>& piece);

}  // namespace dab::files::detail
