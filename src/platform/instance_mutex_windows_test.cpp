// The instance mutex: a second claim, in this process or another, finds it taken, and
// an instance that dies lets go of it.
#include "platform/instance_mutex_windows.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <functional>
#include <string>

#include "../../tests/support/windows_test_support.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace vt::platform {
namespace {

using namespace std::chrono_literals;

const std::wstring kName = L"vt-test-instance-" + std::to_wstring(::GetCurrentProcessId());

// Another program claims the mutex; `on_claimed` runs while it holds it, then it dies.
std::string claim_elsewhere(const std::filesystem::path& end,
                            const std::function<void()>& on_claimed = {}) {
  const ProcessSpec other{running_executable()->parent_path() / "vt_windows_standin.exe",
                          {"instance", path_to_utf8(kName), path_to_utf8(end)}};
  std::string said;
  const auto ended =
      run_streamed(other, std::chrono::milliseconds(60s), [&](std::string_view piece) {
        said += piece;
        if (said != "claimed\n") return;
        if (on_claimed) on_claimed();
        std::ofstream(end) << "end";
      });
  EXPECT_TRUE(ended.has_value());
  return said;
}

TEST(WindowsInstanceMutex, OneInstanceAtATimeAndOneThatDiesLetsGo) {
  const testing::WinTempDir dir;
  {
    const auto first = InstanceMutex::claim(kName);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(InstanceMutex::claim(kName).has_value());
    EXPECT_EQ(claim_elsewhere(dir.path() / "end1"), "taken\n");
  }
  bool taken_while_other_runs = false;
  EXPECT_EQ(claim_elsewhere(dir.path() / "end2",
                            [&] { taken_while_other_runs = !InstanceMutex::claim(kName); }),
            "claimed\n");
  EXPECT_TRUE(taken_while_other_runs);
  EXPECT_TRUE(InstanceMutex::claim(kName).has_value()) << "the dead instance let go";
}

}  // namespace
}  // namespace vt::platform
