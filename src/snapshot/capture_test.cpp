/*
 * Runs captures against a simulated phone and a temporary data folder, then checks the returned
 * result and what reached the disk. scenario describes the phone, and its faults make one matching
 * request go silent, answer with raw bytes or close. Tests that wait for a limit to pass install
 * short_limits first, so they end in a fraction of a second.
 */
#include "snapshot/capture.hpp"

#include <gtest/gtest.h>

#include "../../tests/support/phone_sim.hpp"
#include "../../tests/support/plist_fixtures.hpp"
#include "../../tests/support/temp_dir.hpp"
#include "base/hex.hpp"
#include "device/busy_lock.hpp"
#include "device/time_limits.hpp"

namespace vt::snapshot {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kUdid = "00008110000A1B2C3D4E5F60";

// The icon state has two lists, the first with one app and the second empty, and one app is
// installed. The tests rely on these numbers: a layout of size 2 and an inventoryCount of 1.
json scenario(json faults = json::array()) {
  return {{"devices", {{{"udid", kUdid}, {"device_id", 3}, {"connection", "USB"}}}},
          {"icon_state", {{{{"bundleIdentifier", "com.apple.mobilesafari"}}}, json::array()}},
          {"apps", {{{"CFBundleIdentifier", "com.example.a"}}}},
          {"faults", std::move(faults)}};
}

// Limits not set here keep their defaults. They take effect only while a ScopedTimeLimits made
// from them is alive.
device::TimeLimits short_limits() {
  device::TimeLimits limits;
  limits.get_icon_state = std::chrono::milliseconds(300);
  limits.icon_metrics = std::chrono::milliseconds(300);
  limits.busy_lock_wait = std::chrono::milliseconds(100);
  return limits;
}

// A missing "devices" folder counts as nothing written, so even an empty one left behind fails the
// check.
bool wrote_anything(const vt::testing::ScopedDataDir& data) {
  return fs::exists(data.path() / "devices");
}

TEST(CaptureSnapshot, EachReadRunsUnderItsOwnTimeLimit) {
  const device::ScopedTimeLimits limits(short_limits());
  {
    vt::testing::ScopedDataDir data;
    // The icon state is required, so its silence ends the capture with Timeout once the 300 ms
    // have passed.
    vt::testing::PhoneSim phone(
        scenario({{{"match", "springboard:getIconState"}, {"action", "silent"}}}));
    const auto captured = capture_snapshot(kUdid, "read", snapshot::AppInventory::Read);
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error(),
              base::make_error(base::ErrorCode::Timeout, "Timed out waiting for the iPhone"));
    EXPECT_FALSE(wrote_anything(data));
  }
  {
    vt::testing::ScopedDataDir data;
    // The same silence on the metrics costs only the metrics: the app list, read after them, still
    // arrives with its one app.
    vt::testing::PhoneSim phone(
        scenario({{{"match", "springboard:getHomeScreenIconMetrics"}, {"action", "silent"}}}));
    const auto captured = capture_snapshot(kUdid, "read", snapshot::AppInventory::Read);
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_TRUE(json::parse(captured->reply.text)["metrics"].is_null());
    EXPECT_EQ(json::parse(captured->reply.text)["inventoryCount"], 1);
  }
}

// A 48 KiB reply that would expand to half a gigabyte is refused as unreadable, and
// nothing is written.
TEST(CaptureSnapshot, AnIconStateThatExpandsBeyondTheBudgetIsRefused) {
  vt::testing::ScopedDataDir data;
  const std::string plist = vt::testing::shared_string_bplist(16384, 16384);
  std::string message;
  // Puts the plist's length in front as four bytes, highest first: a size of 49152 (0xC000) would
  // give 00 00 C0 00. The shift has to be signed, since the loop ends when it reaches -8.
  for (int shift = 24; shift >= 0; shift -= 8) {
    message.push_back(static_cast<char>((plist.size() >> shift) & 0xff));
  }
  message += plist;
  vt::testing::PhoneSim phone(scenario(
      {{{"match", "springboard:getIconState"},
        {"action", "raw"},
        {"hex", base::to_hex(std::span(reinterpret_cast<const std::uint8_t*>(message.data()),
                                       message.size()))}}}));
  const auto captured = capture_snapshot(kUdid, "read", snapshot::AppInventory::Read);
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error().code, base::ErrorCode::IncompleteRead) << captured.error().message;
  EXPECT_FALSE(wrote_anything(data));
}

TEST(CaptureSnapshot, WithoutTheAppListTheInstallationProxyIsNotAsked) {
  vt::testing::ScopedDataDir data;
  vt::testing::PhoneSim phone(scenario());
  const auto captured = capture_snapshot(kUdid, "post0", snapshot::AppInventory::Skip);
  ASSERT_TRUE(captured) << captured.error().message;
  EXPECT_FALSE(captured->inventory);
  // Null and not 0, which keeps an app list that was not asked for apart from an empty one.
  EXPECT_TRUE(json::parse(captured->reply.text)["inventoryCount"].is_null());
  EXPECT_EQ(json::parse(captured->reply.text)["snapshot"]["files"].size(), 1u);
  EXPECT_FALSE(fs::exists(fs::path(captured->snapshot_dir) / "inventory.json"));
  // The phone's own record of requests shows that the list was never fetched, not merely left out
  // of the reply.
  for (const json& request : phone.requests()) EXPECT_NE(request["channel"], "installation_proxy");
  EXPECT_EQ(captured->layout.size(), 2u);
}

TEST(CaptureSnapshotLocked, WaitsForTheBusyLockAndGivesItBackOnEveryPath) {
  const device::ScopedTimeLimits limits(short_limits());
  vt::testing::ScopedDataDir data;
  {
    // No simulated phone runs in this block, so getting Busy also shows that the lock is tried
    // before the phone is looked for.
    const auto held = device::acquire_device_lock();
    ASSERT_TRUE(held);
    EXPECT_EQ(capture_snapshot_locked(kUdid, "read").error(),
              base::make_error(base::ErrorCode::Busy,
                               "The iPhone is busy with another task. Try again in a moment."));
  }
  // The app list is the last read, so this failure comes after the lockdown and SpringBoard reads
  // have succeeded, with the lock held all along.
  vt::testing::PhoneSim phone(
      scenario({{{"match", "installation_proxy:Browse"}, {"action", "close"}}}));
  EXPECT_FALSE(capture_snapshot_locked(kUdid, "read"));
  EXPECT_FALSE(wrote_anything(data));
  EXPECT_TRUE(device::try_acquire_device_lock());
}

}  // namespace
}  // namespace vt::snapshot
