// FileLock: one holder at a time, refused at once with the holder's process id, and dropped by
// the kernel when the holder dies.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files_fixture.h"

namespace dab::files::test {
namespace {

namespace fs = std::filesystem;

// Takes the same lock file from two FileLock objects, from two processes and through a link, and
// checks both the returned code and the text in the file. The holder writes its process id there,
// which is how a refused caller learns who has the lock.
class Locks : public FilesTest {
 protected:
  std::u16string LockPath() const { return InScratch(u"session.lock"); }
};

TEST_F(Locks, OneHolderAtATimeAndTheOtherIsToldWhoHoldsIt) {
  FileLock first;
  ASSERT_EQ(FileLock::Acquire(LockPath(), &first), ERROR_SUCCESS);
  EXPECT_EQ(ReadHost(Scratch() / "session.lock"), std::to_string(getpid()) + "\n");

  FileLock second;
  DWORD holder = 0;
  // Refused even within one process, so the lock belongs to the FileLock object and not to the
  // process as a whole.
  EXPECT_EQ(FileLock::Acquire(LockPath(), &second, &holder), ERROR_LOCK_VIOLATION);
  EXPECT_FALSE(second.IsHeld());
  EXPECT_EQ(holder, static_cast<DWORD>(getpid()));

  first.Release();
  EXPECT_EQ(ReadHost(Scratch() / "session.lock"), "") << "no stale id once released";
  EXPECT_TRUE(fs::exists(Scratch() / "session.lock")) << "the file stays; only the lock means anything";
  EXPECT_EQ(FileLock::Acquire(LockPath(), &second), ERROR_SUCCESS);
}

TEST_F(Locks, TheKernelDropsTheLockOfAProcessThatDies) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileLock held;
    const char answer = FileLock::Acquire(LockPath(), &held) == ERROR_SUCCESS ? 'y' : 'n';
    (void)!write(ready[1], &answer, 1);
    // The child keeps the lock until it is killed. SIGKILL runs no destructors, so only the kernel
    // can drop it.
    for (;;) pause();
  }
  char answer = 0;
  // Blocks until the child has answered, so the attempt below cannot come before the child's own.
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');

  FileLock mine;
  DWORD holder = 0;
  EXPECT_EQ(FileLock::Acquire(LockPath(), &mine, &holder), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(holder, static_cast<DWORD>(child));

  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone; trying the lock straight after kill could still find it
  // held.
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(FileLock::Acquire(LockPath(), &mine), ERROR_SUCCESS) << "nothing of the dead holder remains in the way";
}

TEST_F(Locks, ALinkIsNeverTakenForTheLockFile) {
  WriteHost(Scratch() / "elsewhere", "keep");
  fs::create_symlink(Scratch() / "elsewhere", Scratch() / "session.lock");
  FileLock lock;
  EXPECT_EQ(FileLock::Acquire(LockPath(), &lock), ERROR_STOPPED_ON_SYMLINK);
  // Had the link been followed, a process id would have replaced "keep".
  EXPECT_EQ(ReadHost(Scratch() / "elsewhere"), "keep");
}

}  // namespace
}  // namespace dab::files::test
