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

// The base scenario: one paired phone on USB with a full set of values. update replaces whole
// top-level keys and does not merge inside them, so a case that passes "devices" swaps the entire
// list, while one that passes only "faults" keeps the values below.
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

// The filters arrive by value and are filled in here, so "match" and "action" win over entries of
// the same name. The other entries, such as "key" or "error", pass through untouched.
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
  // The whole struct is compared, so a field filled by mistake fails the test as surely as a
  // missing one. The scenario sets nothing about supervision, and the expected evidence is then a
  // plain false and a default configuration, not two failures.
  EXPECT_EQ(
      *info,
      (DeviceInfo{.udid = std::string(kUdid),
                  .readiness = Readiness::Ready,
                  .product_type = "iPhone19,3",
                  .product_version = "26.0",
                  .build_version = "24A437",
                  .device_class = "iPhone",
                  .device_name = "Ada's iPhone",
                  .password_protected = true,
                  .supervision = SupervisionEvidence{
                      .lockdown_chaperoned = false, .cloud_configuration = CloudConfiguration{}}}));
}

// The failures' codes only: their messages are for a person.
SupervisionEvidence codes_only(SupervisionEvidence evidence) {
  // The test here is whether the reading failed, not what it says: a successful reading of false
  // or of no value keeps its place and is compared in full.
  if (!evidence.lockdown_chaperoned) evidence.lockdown_chaperoned.error().message.clear();
  if (!evidence.cloud_configuration) evidence.cloud_configuration.error().message.clear();
  return evidence;
}

// Each case pairs the evidence with the verdict supervised() draws from it. A supervised cloud
// configuration gives true although chaperoned is false; a false chaperoned value gives false
// although the cloud reading failed; two failures give no verdict. A chaperoned value of the wrong
// type counts as no value, and a default cloud configuration beside it does not settle the matter
// either.
TEST(ProbeDevice, SupervisionReadingsFromTheRealServices) {
  const testing::ScopedDataDir data;
  // The key filter confines the refusal to the chaperone reading. Without it the read of all
  // values would be refused too, and the probe would fail before it reached supervision.
  const json chaperone_fails = fault("lockdown:GetValue", "error",
                                     {{"key", "DeviceIsChaperoned"}, {"error", "GetProhibited"}});
  // The message is empty to match what codes_only leaves behind.
  const auto failed = [](base::ErrorCode code) { return base::fail(code, ""); };
  const struct {
    const char* name;
    json scenario;
    SupervisionEvidence supervision;
    std::optional<bool> supervised;
  } cases[] = {
      {"cloud says supervised",
       {{"cloud_configuration", {{"IsSupervised", true}, {"OrganizationName", "Acme"}}}},
       {false, CloudConfiguration{true, true}},
       true},
      {"cloud times out",
       {{"faults", {fault("mcinstall:GetCloudConfiguration", "silent")}}},
       {false, failed(base::ErrorCode::Timeout)},
       false},
      {"both fail",
       {{"faults", {chaperone_fails, fault("mcinstall:GetCloudConfiguration", "close")}}},
       {failed(base::ErrorCode::Unsupported), failed(base::ErrorCode::Disconnected)},
       std::nullopt},
      {"chaperoned a string",
       {{"domains", {{"com.apple.mobile.chaperone", {{"DeviceIsChaperoned", "yes"}}}}}},
       {std::nullopt, CloudConfiguration{}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Short enough for the silent MCInstall service; the others never meet it.
    TimeLimits limits;
    const auto& cloud = c.supervision.cloud_configuration;
    // The expected result picks the limit: the case that must time out waits 500ms, and the others
    // get 30s so that a slow machine cannot turn their answer into a timeout.
    limits.cloud_configuration =
        !cloud && cloud.error().code == base::ErrorCode::Timeout ? 500ms : 30s;
    ScopedTimeLimits short_limits(limits);
    testing::PhoneSim sim(phone(c.scenario));
    const auto info = probe_device(kUdid);
    ASSERT_TRUE(info) << c.name << ": " << info.error().message;
    // Asserted before the lines below dereference it; a probe on the untrusted path would leave it
    // unset.
    ASSERT_TRUE(info->supervision) << c.name;
    EXPECT_EQ(codes_only(*info->supervision), c.supervision) << c.name;
    EXPECT_EQ(info->supervision->supervised(), c.supervised) << c.name;
    EXPECT_EQ(info->readiness, Readiness::Ready) << c.name;
  }
}

// The scenario still holds the full "values" from phone(), ProductVersion among them. Its absence
// from the expected answer shows that the values came from the sessionless set, and the unset
// supervision shows that those readings were not tried.
TEST(ProbeDevice, UntrustedPhoneAnswersWhatLockdownGivesWithoutASession) {
  const testing::ScopedDataDir data;
  testing::PhoneSim sim(phone(
      {{"paired", false},
       {"values_without_session", {{"ProductType", "iPhone19,3"}, {"BuildVersion", "24A437"}}}}));
  const auto info = probe_device(kUdid);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(*info, (DeviceInfo{.udid = std::string(kUdid),
                               .readiness = Readiness::Untrusted,
                               .product_type = "iPhone19,3",
                               .build_version = "24A437"}));
}

// The null key selects the read that names no key, which is the one asking for all values. Its
// refusal reaches device_info_from_values as a null pointer, so only the identifier and the
// readiness are left.
TEST(ProbeDevice, UntrustedPhoneThatRefusesItsValuesStillAnswers) {
  const testing::ScopedDataDir data;
  testing::PhoneSim sim(phone(
      {{"paired", false},
       {"faults",
        {fault("lockdown:GetValue", "error", {{"key", nullptr}, {"error", "GetProhibited"}})}}}));
  const auto info = probe_device(kUdid);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(*info, (DeviceInfo{.udid = std::string(kUdid), .readiness = Readiness::Untrusted}));
}

// Errors are compared whole, message included, since these texts reach a person. The refused read
// in the second case is the same one an untrusted phone may fail without harm; with a session open
// it fails the probe.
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
  // The probe below waits this long for the lock before it gives up, so the limit keeps the test
  // short.
  limits.busy_lock_wait = 100ms;
  ScopedTimeLimits short_limits(limits);
  // Held to the end of the test, so both probes below run against a taken lock. The first must
  // answer Conflict and not Busy, which proves that the identifier is checked before the lock is
  // tried.
  const auto held = try_acquire_device_lock();
  ASSERT_TRUE(held);

  const auto malformed = probe_device("not-a-udid");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error(),
            base::make_error(base::ErrorCode::Conflict, "Invalid device identifier"));

  // The same call with a well-formed identifier gets as far as the lock. No simulated phone is
  // needed, because the lookup comes after it.
  const auto busy = probe_device(kUdid);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code, base::ErrorCode::Busy);
}

}  // namespace
}  // namespace vt::device
