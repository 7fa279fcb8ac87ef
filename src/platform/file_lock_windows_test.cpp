// The file lock over LockFileEx: one holder at a time, in this process or another, and
// a holder that dies lets go.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>

#include "../../tests/support/windows_test_support.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace vt::platform {
namespace {

using namespace std::chrono_literals;
using base::Deadline;

// An expired deadline gives a single attempt. A lock obtained here is a temporary, released before
// the function returns, so the probe leaves nothing held.
bool free_now(const std::filesystem::path& path) {
  return FileLock::take(path, Deadline::after({})).has_value();
}

TEST(WindowsFileLock, OneHolderAtATimeAndAWaiterGetsItWhenTheHolderLetsGo) {
  const testing::WinTempDir dir;
  // The accented letters and the space check that the path reaches the system as wide text.
  const auto path = dir.path() / L"verrou \u00e9t\u00e9.lock";
  std::optional<FileLock> held(*FileLock::take(path, Deadline::after({})));
  const auto refused = FileLock::take(path, Deadline::after(30ms));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), FileLockError::Busy);
  std::thread waiter([&] { EXPECT_TRUE(FileLock::take(path, Deadline::after(60s))); });
  held.reset();
  waiter.join();
  EXPECT_TRUE(free_now(path));
}

// Opening the folder as a file is refused with access denied, which open_error would report as
// ReadOnly if it did not look at the path's attributes.
TEST(WindowsFileLock, AFolderAtThePathIsNoLockFile) {
  const testing::WinTempDir dir;
  const auto path = dir.path() / "device.lock";
  std::filesystem::create_directory(path);
  const auto refused = FileLock::take(path, Deadline::after({}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), FileLockError::NotRegularFile);
}

TEST(WindowsFileLock, AHolderThatDiesLetsGo) {
  const testing::WinTempDir dir;
  const auto path = dir.path() / "device.lock";
  const auto end = dir.path() / "end";
  // Set only from the output callback, so it stays false, and the test fails, if the holder never
  // reports its lock.
  bool seen_held = false;
  const ProcessSpec holder{running_executable()->parent_path() / "vt_windows_standin.exe",
                           {"lock", path_to_utf8(path), path_to_utf8(end)}};
  const auto ended =
      run_streamed(holder, std::chrono::milliseconds(60s), [&](std::string_view piece) {
        if (piece.find("locked") == std::string_view::npos) return;
        seen_held = !free_now(path);
        // The holder was given this path. It is created only after the probe, so that the probe
        // runs while the holder still has the lock.
        std::ofstream(end) << "end";
      });
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(*ended, 9u) << "the holder ended by being terminated";
  EXPECT_TRUE(seen_held);
  // run_streamed has already returned the holder's exit code, so one attempt without waiting is
  // enough.
  EXPECT_TRUE(free_now(path));
}

}  // namespace
}  // namespace vt::platform
