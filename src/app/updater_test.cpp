/*
 * Tests the updater at three levels: version precedence as a pure function, file replacement in a
 * temporary folder, and update_install through a real Dispatcher and task pool. The command test
 * injects its own settings, target and restart, and counts reads of the settings to see how far an
 * install got. No test downloads a package, so a restart would be a failure.
 */
#include "app/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

#include "../../tests/support/promise_responder.hpp"
#include "../../tests/support/temp_dir.hpp"
#include "app/app_state.hpp"
#include "app/dispatcher.hpp"
#include "app/update_commands.hpp"
#include "base/base64.hpp"
#include "device/busy_lock.hpp"
#include "store/atomic_file.hpp"

namespace vt::app {
namespace {

using nlohmann::json;

TEST(Updater, AcceptsOnlyASemanticVersionAboveTheRunningOne) {
  struct Case {
    std::string_view candidate;
    std::optional<bool> newer;
  };
  // All are compared with 0.1.7. In 0.1.10 the patch 10 is above 7, although as text "10" sorts
  // before "7". The twenty nines exceed 64 bits, so that version is refused, not wrapped.
  const std::vector<Case> cases = {
      {"0.1.8", true},
      {"0.2.0", true},
      {"1.0.0", true},
      {"0.1.10", true},  // numbers, not text
      {"0.1.7", false},
      {"0.1.6", false},
      {"0.0.99", false},
      {"0.1.7-beta.1", false},  // a pre-release comes before its release
      {"0.1.8-beta.1", true},
      {"0.1.7+build.5", false},  // build metadata has no precedence
      {"0.1.8+build.5", true},
      {"v0.1.8", std::nullopt},
      {"0.1", std::nullopt},
      {"0.1.8.1", std::nullopt},
      {"00.1.8", std::nullopt},
      {"0.1.8-", std::nullopt},
      {"0.1.8-beta..1", std::nullopt},
      {"0.1.8-01", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(version_is_newer(c.candidate, "0.1.7"), c.newer) << c.candidate;

  const std::vector<std::pair<std::string_view, std::string_view>> ordered = {
      {"1.0.0-alpha", "1.0.0-alpha.1"},   {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"}, {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},    {"1.0.0-rc.1", "1.0.0"},
  };
  // Each pair is asked both ways, so a comparison that always gave the same answer would fail.
  for (const auto& [lower, higher] : ordered) {
    EXPECT_EQ(version_is_newer(higher, lower), true) << higher << " > " << lower;
    EXPECT_EQ(version_is_newer(lower, higher), false) << lower << " < " << higher;
  }
}

TEST(Updater, ReplacesTheFileWholeAndKeepsItsPermissions) {
  testing::TempDir dir;
  const auto target = dir.path() / "vellumtide";
  std::ofstream(target) << "old version";
  // 0750 is not what a newly created file normally gets, so finding it afterwards shows that it
  // was carried over from the old file.
  std::filesystem::permissions(target, std::filesystem::perms(0750));

  ASSERT_TRUE(replace_file_atomically(target, "new version"));
  EXPECT_EQ(store::read_whole_file(target), "new version");
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0750));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "vellumtide.tmp"));

  // A target that does not exist has no permissions to copy, so the call fails and must not create
  // the file.
  EXPECT_FALSE(replace_file_atomically(dir.path() / "absent", "x"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "absent"));
}

// The dispatcher needs an event sink, but this test looks only at the answers.
class NoEvents : public EventSink {
 public:
  void emit(std::string_view, json) override {}
};

// A minisign public key, as the setting holds it: base64 of the key file.
const std::string kPubkeySetting = base::base64_encode(
    std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(
                                      "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3"),
                                  56));

TEST(UpdateCommands, InstallAnswersBusyWhileTheBusyLockIsHeldWithoutAskingTheService) {
  const testing::ScopedDataDir data;
  // The settings are read after the lock is taken and before any request, so this count tells a
  // Busy refusal from a failed request.
  int settings_read = 0;
  std::vector<Command> table;
  add_update_commands(
      table,
      {.settings =
           [&] {
             ++settings_read;
             // Nothing listens on port 1: the service is unreachable.
             return UpdateSettings{"https://127.0.0.1:1/latest.json", kPubkeySetting, "passive"};
           },
       .install_target = [] { return std::filesystem::path("/nonexistent"); },
       .restart = [](const std::filesystem::path&) { FAIL(); }});
  AppState state;
  NoEvents events;
  base::TaskPool pool(2);
  Dispatcher dispatcher(std::move(table), {state, events}, pool);
  // Blocks until the command has answered, so the checks that follow see its finished effects.
  const auto call = [&](std::string name) {
    auto responder = std::make_shared<testing::PromiseResponder>();
    dispatcher.handle({std::move(name), json::object(), responder});
    return responder->answer.get();
  };

  {
    // Held until the end of this block; the command's own attempt must fail at once instead of
    // waiting for it.
    const auto held = device::try_acquire_device_lock();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(
        call("update_install"),
        json({{"err",
               {{"code", "BUSY"},
                {"message", "Wait for the iPhone task to finish, then install the update."}}}}));
    // Still zero: the refusal came before the updater was even built.
    EXPECT_EQ(settings_read, 0);
  }

  const json unreachable = {
      {"err",
       {{"code", "UPDATE_FAILED"},
        {"message",
         "Couldn't reach the update service. Check your internet connection and try again."}}}};
  EXPECT_EQ(call("update_install"), unreachable);
  // One read shows that the second call got past the lock, which this test had released by then.
  EXPECT_EQ(settings_read, 1);
  // install() left through an early return, and its permit has to be gone by the time the answer
  // arrives.
  EXPECT_TRUE(device::try_acquire_device_lock().has_value());  // released after the failure
}

}  // namespace
}  // namespace vt::app
