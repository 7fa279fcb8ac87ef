// The data folder and file replacement on Windows: MoveFileExW over a target another
// program holds open, and a data folder under a LOCALAPPDATA that is not ASCII.
#include <gtest/gtest.h>
#include <windows.h>

#include "../../tests/support/windows_test_support.hpp"
#include "platform/env.hpp"
#include "store/atomic_file.hpp"
#include "store/data_dir.hpp"

namespace vt::store {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::ScopedEnv;
using testing::WinTempDir;

// The target opened as a reader that does not share deletion, as an editor or a
// virus scanner holds a file: Windows refuses to replace it with access denied.
HANDLE hold_open(const fs::path& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(WindowsReplace, WaitsUntilAnotherProgramLetsGoOfTheTarget) {
  const WinTempDir dir;
  const fs::path target = dir.path() / "meta.json";
  ASSERT_TRUE(write_file_atomic(target, std::string_view("old")));
  HANDLE held = hold_open(target);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::vector<milliseconds> waits;
  const AtomicWriteOps ops{AtomicWriteOps::real().rename, [&](milliseconds wait) {
                             waits.push_back(wait);
                             if (waits.size() == 2) ::CloseHandle(held);
                           }};
  EXPECT_TRUE(write_file_atomic(target, std::string_view("new"), ops));
  EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(100), milliseconds(200)}));
  EXPECT_EQ(read_whole_file(target), "new");
  EXPECT_FALSE(fs::exists(dir.path() / "meta.json.tmp"));
}

TEST(WindowsReplace, GivesUpAfterTwentyRefusalsAndKeepsTheOldFile) {
  const WinTempDir dir;
  const fs::path target = dir.path() / L"\u00e9t\u00e9.json";
  ASSERT_TRUE(write_file_atomic(target, std::string_view("old")));
  HANDLE held = hold_open(target);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  int waits = 0;
  const AtomicWriteOps ops{AtomicWriteOps::real().rename, [&](milliseconds) { ++waits; }};
  EXPECT_EQ(write_file_atomic(target, std::string_view("new"), ops).error(),
            base::make_error(base::ErrorCode::SnapshotFailed,
                             "\xc3\xa9t\xc3\xa9.json is in use by another program; try again"));
  ::CloseHandle(held);
  EXPECT_EQ(waits, 19);
  EXPECT_EQ(read_whole_file(target), "old");
  EXPECT_FALSE(fs::exists(dir.path() / L"\u00e9t\u00e9.json.tmp"));
}

TEST(WindowsEnvironment, TextIsReadAsUnicode) {
  const ScopedEnv text(L"VT_TEST_TEXT", L"Zo\u00eb \u65e5\u672c \U0001F511");
  EXPECT_EQ(platform::env_text("VT_TEST_TEXT"),
            "Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x91");
  const ScopedEnv broken(L"VT_TEST_BROKEN", std::wstring{L'a', wchar_t(0xD800)});
  EXPECT_EQ(platform::env_text("VT_TEST_BROKEN"), std::nullopt);
  const ScopedEnv unset(L"VT_TEST_UNSET", std::nullopt);
  EXPECT_EQ(platform::env_text("VT_TEST_UNSET"), std::nullopt);
}

// The default data folder is computed once per process, so this is its only test.
TEST(WindowsDataFolder, LivesUnderLocalAppDataAndTakesOverTheOldFolder) {
  const WinTempDir local(L"Zo\u00eb \u65e5\u672c");
  fs::create_directories(local.path() / "OmbreluneLab" / "devices");
  const ScopedEnv override_unset(L"QEL_LAB_DATA_DIR", std::nullopt);
  const ScopedEnv local_app_data(L"LOCALAPPDATA", local.path().native());

  EXPECT_EQ(data_dir(), local.path() / "Vellumtide");
  EXPECT_TRUE(fs::is_directory(local.path() / "Vellumtide" / "devices"));
  EXPECT_FALSE(fs::exists(local.path() / "OmbreluneLab"));
  const fs::path meta = device_dir("dev-0123456789ab") / "snapshots" / "s1" / "meta.json";
  ASSERT_TRUE(write_file_atomic(meta, std::string_view("{}")));
  EXPECT_EQ(read_whole_file(local.path() /
                            L"Vellumtide\\devices\\dev-0123456789ab\\snapshots\\s1\\meta.json"),
            "{}");
}

}  // namespace
}  // namespace vt::store
