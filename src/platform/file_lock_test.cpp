/*
 * Tests FileLock::take on a POSIX system, within one process and across processes made with fork.
 * Because flock() ties the lock to the open file, a second take in the same process is refused
 * just as one from elsewhere would be. The fork tests then check both ways a lock could outlive
 * its owner: a killed holder and a child that inherited the descriptor.
 */
#include "platform/file_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "../../tests/support/temp_dir.hpp"

namespace vt::platform {
namespace {

using namespace std::chrono_literals;
using base::Deadline;

constexpr FileLockError kBusy = FileLockError::Busy;

// One attempt, no wait: busy while another holder has the lock.
bool free_now(const std::filesystem::path& path) {
  return FileLock::take(path, Deadline::after({})).has_value();
}

TEST(FileLock, OneHolderAtATimeAndAWaiterGetsItWhenTheHolderLetsGo) {
  const testing::TempDir dir;
  const auto path = dir.path() / "lock";
  std::optional<FileLock> held(*FileLock::take(path, Deadline::after({})));
  EXPECT_TRUE(std::filesystem::exists(path));
  const auto refused = FileLock::take(path, Deadline::after(30ms));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kBusy);

  // The waiter may start before or after the reset below, and passes either way. The 60 seconds
  // are only an upper limit.
  std::thread waiter([&] { EXPECT_TRUE(FileLock::take(path, Deadline::after(60s))); });
  held.reset();
  waiter.join();
  EXPECT_TRUE(free_now(path));

  // O_CREAT makes the file but not its folder, so the open itself fails and the loop that could
  // answer Busy is never reached.
  const auto no_folder = FileLock::take(dir.path() / "missing" / "lock", Deadline::after({}));
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_NE(no_folder.error(), kBusy);
}

TEST(FileLock, AHolderThatDiesLetsGo) {
  const testing::TempDir dir;
  const auto path = dir.path() / "lock";
  int taken[2];
  ASSERT_EQ(::pipe(taken), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = FileLock::take(path, Deadline::after({}));
    const char done = lock ? 'y' : 'n';
    (void)!::write(taken[1], &done, 1);
    // The child never leaves this block, so no destructor runs and only the kernel can release the
    // lock.
    for (;;) ::pause();
  }
  char answer = 0;
  // Blocks until the child has made its attempt, so the probe below cannot come too early.
  ASSERT_EQ(::read(taken[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  EXPECT_FALSE(free_now(path));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(free_now(path));
  ::close(taken[0]);
  ::close(taken[1]);
}

TEST(FileLock, AChildProcessDoesNotKeepIt) {
  const testing::TempDir dir;
  const auto path = dir.path() / "lock";
  std::optional<FileLock> held(*FileLock::take(path, Deadline::after({})));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "600", nullptr);
    ::_exit(127);
  }
  // This closes only the parent's descriptor. The forked copy shares the same open file and keeps
  // the lock until exec closes it through O_CLOEXEC, hence a wait below instead of one attempt.
  held.reset();
  // Once the child runs its program, only an inherited lock could still be held.
  EXPECT_TRUE(FileLock::take(path, Deadline::after(30s)));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace vt::platform
