/*
 * Makes the two system calls by number and remembers, separately for each and until the process
 * ends, that one was refused, so later calls go straight to ENOSYS.
 */
#include "platform/files/xattr_at.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

// The numbers of the calls where the C library's headers do not know them yet.
#if !defined(SYS_getxattrat) && (defined(__x86_64__) || defined(__aarch64__))
#define SYS_getxattrat 464
#endif
#if !defined(SYS_listxattrat) && (defined(__x86_64__) || defined(__aarch64__))
#define SYS_listxattrat 465
#endif

namespace dab::files {
namespace {

// The kernel gets this by address along with its size, so field order and widths must stay; the
// buffer pointer travels as a 64-bit integer.
struct XattrArgs {
  alignas(8) std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};

// Relaxed order is enough: threads racing past a flag at worst repeat the refused call.
std::atomic<bool> noGetxattrAt{false};
std::atomic<bool> noListxattrAt{false};

ssize_t Missing() {
  errno = ENOSYS;
  return -1;
}

}  // namespace

ssize_t GetXattrAt(int folderFd, const char* name, const char* attribute, char* buffer, std::size_t size) {
#ifdef SYS_getxattrat
  if (!noGetxattrAt.load(std::memory_order_relaxed)) {
    XattrArgs args{reinterpret_cast<std::uintptr_t>(buffer), static_cast<std::uint32_t>(size), 0};
    const long length = syscall(SYS_getxattrat, folderFd, name, 0u, attribute, &args, sizeof args);
    // An error such as ENODATA or ERANGE concerns this attribute and returns with errno untouched;
    // only the three listed retire the call.
    if (length >= 0 || (errno != ENOSYS && errno != EINVAL && errno != E2BIG)) return length;
    noGetxattrAt.store(true, std::memory_order_relaxed);
  }
#endif
  return Missing();
}

ssize_t ListXattrAt(int folderFd, const char* name, char* names, std::size_t size) {
#ifdef SYS_listxattrat
  if (!noListxattrAt.load(std::memory_order_relaxed)) {
    const long length = syscall(SYS_listxattrat, folderFd, name, static_cast<unsigned>(AT_SYMLINK_NOFOLLOW), names, size);
    if (length >= 0 || (errno != ENOSYS && errno != EINVAL)) return length;
    noListxattrAt.store(true, std::memory_order_relaxed);
  }
#endif
  return Missing();
}

}  // namespace dab::files
