/*
 * Exercises the atomic write, its verified variant and the rename retries against real files in
 * temporary folders. Most cases run on the real file system; where a refusal or a corruption is
 * needed, a replacement AtomicWriteOps supplies it and still hands the successful rename to the
 * real one. After a write the tests look at the target's content, and in several cases also check
 * that no temporary file is left beside it.
 */
#include "store/atomic_file.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "../../tests/support/temp_dir.hpp"
#include "base/sha256.hpp"

namespace vt::store {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A rename that is refused `refusals` times with `error` before it goes through.
struct RefusingOps {
  int refusals;
  std::errc error = std::errc::permission_denied;
  int attempts = 0;
  std::vector<milliseconds> waits{};

  // The callbacks capture this object, so it must outlive the returned ops. Waits are recorded
  // instead of slept, which keeps the case of 20 refusals from taking 19 seconds.
  AtomicWriteOps ops() {
    return {[this](const fs::path& from, const fs::path& to) {
              // The count goes up on refused and accepted calls alike: with 3 refusals, calls 1 to
              // 3 fail and the fourth reaches the real rename, leaving attempts at 4.
              if (attempts++ < refusals) return std::make_error_code(error);
              return AtomicWriteOps::real().rename(from, to);
            },
            [this](milliseconds wait) { waits.push_back(wait); }};
  }
};

TEST(WriteFileAtomic, ReplacesTargetAndReusesALeftoverTemporaryFile) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "a" / "b" / "meta.json";
  ASSERT_TRUE(write_file_atomic(target, std::string_view("old")));
  {
    // Longer than "new", so any byte of it that survived the second write would show in the
    // target.
    std::ofstream leftover(target.string() + ".tmp");
    leftover << "a much longer leftover from a failed write";
  }
  ASSERT_TRUE(write_file_atomic(target, std::string_view("new")));
  EXPECT_EQ(read_whole_file(target), "new");
  EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
}

// The table brackets the limit: 19 refusals still succeed on attempt 20, while 20 refusals use up
// every attempt. Another error, here device_or_resource_busy, ends after one attempt with no wait.
TEST(WriteFileAtomic, RetriesPermissionDeniedRenames) {
  const struct {
    int refusals;
    std::errc error;
    bool succeeds;
    int attempts;
  } cases[] = {
      {0, std::errc::permission_denied, true, 1},
      {3, std::errc::permission_denied, true, 4},
      {19, std::errc::permission_denied, true, 20},
      {20, std::errc::permission_denied, false, 20},
      {1, std::errc::device_or_resource_busy, false, 1},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const fs::path target = dir.path() / "meta.json";
    ASSERT_TRUE(write_file_atomic(target, std::string_view("old")));
    RefusingOps refusing{.refusals = c.refusals, .error = c.error};
    const auto result = write_file_atomic(target, std::string_view("new"), refusing.ops());
    EXPECT_EQ(result.has_value(), c.succeeds) << c.refusals;
    EXPECT_EQ(refusing.attempts, c.attempts);
    // One wait fewer than attempts: 4 attempts leave waits of 100, 200 and 300 ms.
    ASSERT_EQ(refusing.waits.size(), static_cast<std::size_t>(c.attempts - 1));
    for (std::size_t i = 0; i < refusing.waits.size(); ++i) {
      EXPECT_EQ(refusing.waits[i], milliseconds((i + 1) * 100));
    }
    if (!c.succeeds) {
      EXPECT_EQ(result.error(),
                base::make_error(base::ErrorCode::SnapshotFailed,
                                 "meta.json is in use by another program; try again"));
      EXPECT_EQ(read_whole_file(target), "old");
      EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
    } else {
      EXPECT_EQ(read_whole_file(target), "new");
    }
  }
}

TEST(WriteFileAtomic, ReportsFolderAndFileFailures) {
  testing::TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir.path() / "file", std::string_view("x")));
  // "file" is a regular file, so no folder can be created beneath it.
  EXPECT_EQ(
      write_file_atomic(dir.path() / "file" / "below" / "x", std::string_view("y")).error(),
      base::make_error(base::ErrorCode::SnapshotFailed, "Could not create the local data folder"));
  // A folder already sitting on the temporary name stops that file from being opened for writing.
  fs::create_directory(dir.path() / "taken.tmp");
  EXPECT_EQ(write_file_atomic(dir.path() / "taken", std::string_view("y")).error(),
            base::make_error(base::ErrorCode::SnapshotFailed, "Could not write a local file"));
}

TEST(WriteFileVerified, ReturnsTheDigestAndReportsAMismatch) {
  testing::TempDir dir;
  const std::vector<std::uint8_t> empty;
  EXPECT_EQ(write_file_verified(dir.path() / "empty", empty).value(), base::sha256_hex(""));

  // Damages the target after a rename that succeeded, so the write itself reports no error and
  // only the comparison of "ab!" with "ab" can fail.
  const AtomicWriteOps corrupting{[](const fs::path& from, const fs::path& to) {
                                    auto ec = AtomicWriteOps::real().rename(from, to);
                                    std::ofstream(to, std::ios::app) << "!";
                                    return ec;
                                  },
                                  AtomicWriteOps::real().sleep};
  const std::vector<std::uint8_t> bytes{'a', 'b'};
  EXPECT_EQ(write_file_verified(dir.path() / "x", bytes, corrupting).error(),
            base::make_error(base::ErrorCode::SnapshotFailed,
                             "A saved file did not read back correctly"));
}

// Eight threads write the same path five times each, and each content is 200000 copies of one
// letter. A mixed or cut-off file would therefore equal none of the eight. Which writer comes last
// is left open.
TEST(WriteFileAtomic, ConcurrentWritersOfOnePathEachLeaveAWholeFile) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "shared.json";
  std::vector<std::string> contents;
  for (char c = 'a'; c <= 'h'; ++c) contents.push_back(std::string(200000, c));
  std::vector<std::thread> writers;
  std::atomic<int> failures = 0;
  for (const auto& content : contents) {
    writers.emplace_back([&, content] {
      for (int i = 0; i < 5; ++i) {
        if (!write_file_atomic(target, std::string_view(content))) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  const auto final_content = read_whole_file(target);
  ASSERT_TRUE(final_content);
  EXPECT_NE(std::ranges::find(contents, *final_content), contents.end());
}

}  // namespace
}  // namespace vt::store
