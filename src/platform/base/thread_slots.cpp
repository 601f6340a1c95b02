/*
 * Hands out a fixed pool of 64 per-thread slots. One table, shared by the process and guarded by a
 * mutex, says which slots are taken, while the values lie in a thread_local array that needs no
 * lock. A read or write first checks the index against the table, then touches the calling
 * thread's entry.
 */
#include "platform/base/thread_slots.h"

#include <array>
#include <mutex>

namespace {

constexpr DWORD kSlots = 64;

std::mutex& SlotMutex() {
  static std::mutex mutex;
  return mutex;
}

// Which slots are allocated, and a generation per slot so that a slot freed and allocated again
// reads as null in every thread, as a new slot must.
struct SlotTable {
  std::array<bool, kSlots> used{};
  std::array<unsigned, kSlots> generation{};
};

SlotTable& Table() {
  static SlotTable table;
  return table;
}

struct ThreadValue {
  void* value = nullptr;
  unsigned generation = 0;
};

thread_local std::array<ThreadValue, kSlots> t_values{};

bool IsAllocated(DWORD index, unsigned* generation) {
  if (index >= kSlots) return false;
  std::lock_guard lock(SlotMutex());
  if (!Table().used[index]) return false;
  *generation = Table().generation[index];
  return true;
}

}  // namespace

DWORD TlsAlloc() {
  std::lock_guard lock(SlotMutex());
  SlotTable& table = Table();
  for (DWORD i = 0; i < kSlots; ++i) {
    if (table.used[i]) continue;
    table.used[i] = true;
    // Entries start at generation 0 and a first allocation gives 1, so untouched entries read
    // null. A value stored under 1 no longer matches once the slot is reallocated as 2.
    ++table.generation[i];
    return i;
  }
  return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
  std::lock_guard lock(SlotMutex());
  if (index >= kSlots || !Table().used[index]) return FALSE;
  // Stored pointers are dropped, not freed; their owner must release them.
  Table().used[index] = false;
  return TRUE;
}

void* TlsGetValue(DWORD index) {
  unsigned generation = 0;
  if (!IsAllocated(index, &generation)) return nullptr;
  const ThreadValue& slot = t_values[index];
  return slot.generation == generation ? slot.value : nullptr;
}

BOOL TlsSetValue(DWORD index, void* value) {
  unsigned generation = 0;
  if (!IsAllocated(index, &generation)) return FALSE;
  t_values[index] = {value, generation};
  return TRUE;
}
