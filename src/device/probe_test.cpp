// The probe against the simulated phone: the trusted and untrusted paths, and how each
// supervision reading's failure is recorded without stopping the other.
#include "device/probe.hpp"

#include <gtest/gtest.h>

#include "../../tests/support/phone_sim.hpp"
#include "../../tests/support/temp_dir.hpp"
#include "device/busy_lock.hpp"
#include "device/time_limits.hpp"

namespace vt::device {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kUdid = "00008110-000A1B2C3D4E5F60";

json phone(json extra = json::object()) {
  json scenario = {
      {"devices", {{{"udid", kUdid}, {"device_id", 3}, {"connection", "USB"}}}},
      {"values",
       {{"ProductType", "iPhone19,3"},
        {"ProductVersion", "26.0"},
        {"BuildVersion", "24A437"},
        {"DeviceClass", "iPhone"},
        {"DeviceName", "Ada's iPhone"},
        {"PasswordProtected", true},
        {"UniqueDeviceID", kUdid}}},
  };
  scenario.update(extra);
  return scenario;
}

json fault(std::string match, std::string action, json filters = json::object()) {
  filters["match"] = std::move(match);
  filters["action"] = std::move(action);
  return filters;
}

TEST(ProbeDevice, TrustedPhoneGivesItsValuesAndSupervisionEvidence) {
  const testing::ScopedDataDir data;
  testing::PhoneSim sim(phone());
  const auto info = probe_device(kUdid);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(*info, json::parse(R"({
    "udid": "00008110-000A1B2C3D4E5F60", "paired": true, "readiness": "ready",
    "productType": "iPhone19,3", "productVersion": "26.0", "buildVersion": "24A437",
    "deviceClass": "iPhone", "deviceName": "Ada's iPhone", "passwordProtected": true,
    "supervision": {"lockdownChaperoned": false, "cloudConfigIsSupervised": null,
                    "cloudConfigPresent": false, "supervised": false}})"));
}

TEST(ProbeDevice, SupervisionReadingsFromTheRealServices) {
  const testing::ScopedDataDir data;
  const json chaperone_fails = fault("lockdown:GetValue", "error",
                                     {{"key", "DeviceIsChaperoned"}, {"error", "GetProhibited"}});
  const struct {
    const char* name;
    json scenario;
    json supervision;
  } cases[] = {
      {"cloud says supervised",
       {{"cloud_configuration", {{"IsSupervised", true}, {"OrganizationName", "Acme"}}}},
       {{"lockdownChaperoned", false},
        {"cloudConfigIsSupervised", true},
        {"cloudConfigPresent", true},
        {"supervised", true}}},
      {"cloud times out",
       {{"faults", {fault("mcinstall:GetCloudConfiguration", "silent")}}},
       {{"lockdownChaperoned", false}, {"cloudConfigError", "TIMEOUT"}, {"supervised", false}}},
      {"both fail",
       {{"faults", {chaperone_fails, fault("mcinstall:GetCloudConfiguration", "close")}}},
       {{"lockdownChaperonedError", "UNSUPPORTED"},
        {"cloudConfigError", "DISCONNECTED"},
        {"supervised", nullptr}}},
      {"chaperoned a string",
       {{"domains", {{"com.apple.mobile.chaperone", {{"DeviceIsChaperoned", "yes"}}}}}},
       {{"lockdownChaperoned", nullptr},
        {"cloudConfigIsSupervised", nullptr},
        {"cloudConfigPresent", false},
        {"supervised", nullptr}}},
  };
  for (const auto& c : cases) {
    // Short enough for the silent MCInstall service; the others never meet it.
    TimeLimits limits;
    limits.cloud_configuration =
        c.supervision.value("cloudConfigError", "") == "TIMEOUT" ? 500ms : 30s;
    ScopedTimeLimits short_limits(limits);
    testing::PhoneSim sim(phone(c.scenario));
    const auto info = probe_device(kUdid);
    ASSERT_TRUE(info) << c.name << ": " << info.error().message;
    EXPECT_EQ((*info)["supervision"], c.supervision) << c.name;
    EXPECT_EQ((*info)["readiness"], "ready") << c.name;
  }
}

TEST(ProbeDevice, UntrustedPhoneAnswersWhatLockdownGivesWithoutASession) {
  const testing::ScopedDataDir data;
  testing::PhoneSim sim(phone(
      {{"paired", false},
       {"values_without_session", {{"ProductType", "iPhone19,3"}, {"BuildVersion", "24A437"}}}}));
  const auto info = probe_device(kUdid);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(*info, json::parse(R"({
    "udid": "00008110-000A1B2C3D4E5F60", "paired": false, "readiness": "untrusted",
    "productType": "iPhone19,3", "productVersion": null, "buildVersion": "24A437",
    "deviceClass": null, "deviceName": null, "passwordProtected": null})"));
}

TEST(ProbeDevice, UntrustedPhoneThatRefusesItsValuesStillAnswers) {
  const testing::ScopedDataDir data;
  testing::PhoneSim sim(phone(
      {{"paired", false},
       {"faults",
        {fault("lockdown:GetValue", "error", {{"key", nullptr}, {"error", "GetProhibited"}})}}}));
  const auto info = probe_device(kUdid);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ((*info)["paired"], false);
  EXPECT_EQ((*info)["productType"], nullptr);
  EXPECT_FALSE(info->contains("supervision"));
}

TEST(ProbeDevice, FailuresThatAreNotAnUntrustedPhone) {
  const testing::ScopedDataDir data;
  const struct {
    const char* name;
    json scenario;
    base::AppError error;
  } cases[] = {
      {"locked at StartSession",
       {{"faults", {fault("lockdown:StartSession", "error", {{"error", "DeviceLocked"}})}}},
       {base::ErrorCode::DeviceLocked, "Unlock the iPhone and try again"}},
      {"all values dropped on the trusted path",
       {{"faults", {fault("lockdown:GetValue", "close", {{"key", nullptr}})}}},
       {base::ErrorCode::Disconnected, "The connection to the iPhone dropped"}},
      {"phone not listed",
       {{"devices",
         {{{"udid", "00008110-0000000000000001"},
           {"device_id", 1},
           {"connection", base::ErrorCode::Usb}}}}},
       {base::ErrorCode::Disconnected, "No matching iPhone is connected by USB"}},
  };
  for (const auto& c : cases) {
    testing::PhoneSim sim(phone(c.scenario));
    const auto info = probe_device(kUdid);
    ASSERT_FALSE(info) << c.name;
    EXPECT_EQ(info.error(), c.error) << c.name;
  }
}

TEST(ProbeDevice, MalformedUdidFailsBeforeTheLockAndAHeldLockIsBusy) {
  const testing::ScopedDataDir data;
  TimeLimits limits;
  limits.busy_lock_wait = 100ms;
  ScopedTimeLimits short_limits(limits);
  const auto held = try_acquire_device_lock();
  ASSERT_TRUE(held);

  const auto malformed = probe_device("not-a-udid");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error(),
            base::make_error(base::ErrorCode::Conflict, "Invalid device identifier"));

  const auto busy = probe_device(kUdid);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code, base::ErrorCode::Busy);
}

}  // namespace
}  // namespace vt::device
