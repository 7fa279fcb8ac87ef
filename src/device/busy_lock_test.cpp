/*
 * Checks acquire_device_lock and try_acquire_device_lock against a holder in this process, against
 * a holder of the lock file alone, and on data folders where that file cannot be opened. The file
 * lives in a ScopedDataDir made by the test, but the permit from device_busy_lock belongs to the
 * process and outlives a test. A failed attempt that kept it would block the tests after it, so
 * several tests end by taking the permit once more. Threads stand in for waiters, and a second
 * open of the file or a forked child stands in for another process.
 */
#include "device/busy_lock.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "../../tests/support/temp_dir.hpp"
#include "device/time_limits.hpp"
#include "store/data_dir.hpp"

namespace vt::device {
namespace {

using namespace std::chrono_literals;

// Compared whole, code and message, so running out of time on the permit and on the file must give
// the same answer.
const base::AppError kBusy = base::make_error(
    base::ErrorCode::Busy, "The iPhone is busy with another task. Try again in a moment.");

// Default limits with just the lock wait changed. It has an effect while a ScopedTimeLimits made
// from it is alive.
TimeLimits lock_wait(Duration wait) {
  TimeLimits limits;
  limits.busy_lock_wait = wait;
  return limits;
}

TEST(DeviceBusyLock, WaiterAnswersBusyWhenTheLimitRunsOut) {
  const testing::ScopedDataDir data;
  const ScopedTimeLimits shortened(lock_wait(40ms));

  // Held to the end of the test. The permit is not re-entrant, so the second call on this same
  // thread waits out its 40 ms.
  auto held = acquire_device_lock();
  ASSERT_TRUE(held.has_value());
  const auto start = std::chrono::steady_clock::now();
  const auto second = acquire_device_lock();
  // Just a lower bound: it proves the call waited, while an upper bound would depend on how loaded
  // the machine is.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), kBusy);
  EXPECT_FALSE(try_acquire_device_lock().has_value());
}

TEST(DeviceBusyLock, WaiterRunsAsSoonAsTheHolderLetsGo) {
  const testing::ScopedDataDir data;
  auto held = acquire_device_lock();
  ASSERT_TRUE(held.has_value());
  // Runs under the default limit. Its guard is a temporary that dies with the statement, so the
  // lock is free again once the thread is joined.
  std::thread waiter([] { EXPECT_TRUE(acquire_device_lock().has_value()); });
  while (device_busy_lock().waiting() == 0) std::this_thread::sleep_for(1ms);
  // The waiter is queued by now. The guard has no unlock method, so it is moved into an optional
  // whose reset ends its life at a chosen point.
  std::optional<DeviceLockGuard> release(std::move(*held));
  release.reset();
  waiter.join();
  EXPECT_TRUE(try_acquire_device_lock().has_value());
}

// The data folder's lock file taken through another open file: what another process
// holding it looks like from here.
platform::FileLock held_elsewhere() {
  // A zero deadline means one attempt without waiting. The result is dereferenced unchecked, so
  // the file must be free when this is called.
  return *platform::FileLock::take(store::device_lock_file(), base::Deadline::after({}));
}

TEST(DeviceBusyLock, AnotherProcessOnTheDataFolderMakesWaitersWaitOrAnswerBusy) {
  const testing::ScopedDataDir data;
  {
    // The short limit ends with this block. The waiter further down needs the default one, or it
    // could give up before the file is released.
    const ScopedTimeLimits shortened(lock_wait(40ms));
    const auto other = held_elsewhere();
    // The permit is free here, so the refusal can come from the file alone.
    EXPECT_FALSE(try_acquire_device_lock().has_value());
    const auto waited = acquire_device_lock();
    ASSERT_FALSE(waited.has_value());
    EXPECT_EQ(waited.error(), kBusy);
    // Neither kept the permit of this process.
    EXPECT_TRUE(device_busy_lock().try_acquire().has_value());
  }
  std::optional<platform::FileLock> other(held_elsewhere());
  // The loop below ends once try_acquire fails, which means the waiter has the permit and is
  // stopped at the file. A permit the loop does get is dropped before it sleeps, so the waiter can
  // have its turn.
  std::thread waiter([] { EXPECT_TRUE(acquire_device_lock().has_value()); });
  // Free here means the waiter has not yet taken this process's permit to wait for the file.
  while (device_busy_lock().try_acquire()) std::this_thread::sleep_for(1ms);
  other.reset();
  waiter.join();

  // Kept alive across the next check, which shows that the guard locks the file as well as the
  // permit.
  const auto mine = try_acquire_device_lock();
  ASSERT_TRUE(mine.has_value());
  EXPECT_FALSE(platform::FileLock::take(store::device_lock_file(), base::Deadline::after({})))
      << "the holder here has the file locked for other processes";
}

TEST(DeviceBusyLock, ADataFolderThatCannotBeMadeIsAHostFailure) {
  const testing::ScopedDataDir data;
  const std::filesystem::path file = data.path() / "file";
  // A regular file as the parent makes creating the folder fail for root too, which a permission
  // bit would not.
  std::ofstream(file) << "not a folder";
  ::setenv("QEL_LAB_DATA_DIR", (file / "data").c_str(), 1);
  EXPECT_EQ(acquire_device_lock().error(),
            base::make_error(base::ErrorCode::Host, "Could not lock the local data folder"));
  EXPECT_FALSE(try_acquire_device_lock().has_value());
  EXPECT_TRUE(device_busy_lock().try_acquire().has_value());
}

base::AppError host(std::string message) {
  return base::make_error_owned(base::ErrorCode::Host, std::move(message));
}

TEST(DeviceBusyLock, TheLockFileMustBeAPlainFileOfTheDataFolder) {
  const testing::TempDir outside;
  // Does not exist at first. Opening the lock file with creation through the link would make it,
  // and the check below would see it.
  const std::filesystem::path victim = outside.path() / "made-through-the-link";
  const struct {
    const char* name;
    void (*make)(const std::filesystem::path& lock, const std::filesystem::path& victim);
    const char* wrong;
  } cases[] = {
      {"a symbolic link",
       [](const auto& lock, const auto& to) { std::filesystem::create_symlink(to, lock); },
       "is a symbolic link, not a regular file"},
      {"a FIFO", [](const auto& lock, const auto&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); },
       "is not a regular file"},
      {"a folder", [](const auto& lock, const auto&) { std::filesystem::create_directory(lock); },
       "is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, since the lock path must be free before the next kind of entry
    // is made there.
    const testing::ScopedDataDir data;
    const std::filesystem::path lock = store::device_lock_file();
    c.make(lock, victim);
    const std::string expected = "The device lock file " + lock.string() + " " + c.wrong;
    const auto taken = acquire_device_lock();
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error(), host(expected));
    EXPECT_FALSE(try_acquire_device_lock().has_value());
    EXPECT_FALSE(std::filesystem::exists(victim)) << "nothing is made outside the data folder";
    EXPECT_TRUE(device_busy_lock().try_acquire().has_value()) << "the permit is let go";
  }
}

// What taking the lock answers in a child process that cannot write to the data folder:
// one that runs as nobody when the tests run as root, whom permissions do not bind.
std::string answer_without_write_access() {
  int answer[2];
  EXPECT_EQ(::pipe(answer), 0);
  const pid_t child = ::fork();
  // The child leaves through _exit, so neither the test framework's shutdown nor the parent's
  // folder cleanup runs twice.
  if (child == 0) {
    // Groups go first and the user id last, because giving up root also gives up the right to
    // change the others. If a step fails the child writes nothing, and the empty answer fails the
    // comparison.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(1);
    }
    const auto taken = acquire_device_lock();
    const std::string text = taken ? "taken" : taken.error().message;
    (void)!::write(answer[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  // Reads until end of file, which arrives only when both copies of the write end are closed;
  // hence the close just above.
  std::string text;
  char piece[256];
  for (ssize_t got; (got = ::read(answer[0], piece, sizeof piece)) > 0;) text.append(piece, got);
  ::close(answer[0]);
  ::waitpid(child, nullptr, 0);
  return text;
}

TEST(DeviceBusyLock, AReadOnlyDataFolderSaysSo) {
  namespace fs = std::filesystem;
  const testing::ScopedDataDir data;
  // Made while the folder is still writable; afterwards nothing could be created in it without
  // root's rights.
  std::ofstream(store::device_lock_file()).put('\0');
  fs::permissions(store::device_lock_file(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Read and search stay allowed for others, so the child can reach the file and fails at opening
  // it for writing.
  fs::permissions(data.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(answer_without_write_access(),
            "The local data folder is read-only: " + store::device_lock_file().string() +
                " cannot be opened for writing");
  // Without write access to the folder an ordinary user could not remove the file in it
  // afterwards.
  fs::permissions(data.path(), fs::perms::owner_all);
}

}  // namespace
}  // namespace vt::device
