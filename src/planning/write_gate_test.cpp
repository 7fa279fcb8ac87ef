#include "planning/write_gate.hpp"

#include <gtest/gtest.h>

#include "../../tests/support/account_standin.hpp"
#include "../../tests/support/phone_sim.hpp"
#include "../../tests/support/temp_dir.hpp"
#include "account/sign_in.hpp"

namespace vt::planning {
namespace {

using account::WriteSupport;
using nlohmann::json;

// The untrusted and unprobed cases carry a Validated verdict, so readiness alone can cause their
// refusal. The unprobed case also pins that a default DeviceInfo does not count as ready.
TEST(CheckWriteSupport, RefusesUntrustedBeforeTheTableAndEveryVerdictButValidated) {
  const std::string unsupported_26 =
      "Vellumtide is still being tested with iOS 26.0, so applying changes is turned off for "
      "now. Reading still works.";
  const std::string unsupported_unknown =
      "Vellumtide is still being tested with iOS this version, so applying changes is turned off "
      "for now. Reading still works.";
  const base::AppError trust = {base::ErrorCode::TrustRequired,
                                "Unlock your iPhone and tap Trust, then try again."};
  // The version is passed as JSON so that a case can give null, which the gate words as "this
  // version".
  const auto info = [](device::Readiness readiness, nlohmann::json version) {
    device::DeviceInfo probed;
    probed.readiness = readiness;
    probed.product_version = std::move(version);
    return probed;
  };
  const struct {
    const char* name;
    device::DeviceInfo info;
    WriteSupport verdict;
    // No error here means the gate must pass.
    std::optional<base::AppError> error;
    bool consults_table;
  } cases[] = {
      {"validated", info(device::Readiness::Ready, "26.0"), WriteSupport::Validated, std::nullopt,
       true},
      {"unknown", info(device::Readiness::Ready, "26.0"), WriteSupport::Unknown,
       base::AppError{base::ErrorCode::Unsupported, unsupported_26}, true},
      {"blocked without a version", info(device::Readiness::Ready, nullptr), WriteSupport::Blocked,
       base::AppError{base::ErrorCode::Unsupported, unsupported_unknown}, true},
      {"untrusted", info(device::Readiness::Untrusted, "26.0"), WriteSupport::Validated, trust,
       false},
      {"nothing probed", device::DeviceInfo{}, WriteSupport::Validated, trust, false},
  };
  for (const auto& c : cases) {
    // Set by the callback, so the test can tell a verdict that was ignored from one that was never
    // asked for.
    bool consulted = false;
    const auto result = check_write_support(c.info, [&](const device::DeviceInfo&) {
      consulted = true;
      return c.verdict;
    });
    EXPECT_EQ(consulted, c.consults_table) << c.name;
    if (c.error) {
      // An ASSERT, because the next line reads the error and there is none to read if the gate
      // passed.
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name;
    }
  }
}

constexpr std::string_view kUdid = "00008110-000A1B2C3D4E5F60";

// Builds a simulator scenario with one USB phone whose id is kUdid and whose lockdown values are
// the given ones.
json phone(json values, json extra = json::object()) {
  values["UniqueDeviceID"] = kUdid;
  json scenario = {{"devices", {{{"udid", kUdid}, {"device_id", 2}, {"connection", "USB"}}}},
                   {"values", std::move(values)}};
  // update replaces whole top-level keys and does not merge inside them. An extra "paired" is
  // added beside the rest, while an extra "devices" takes the place of the entire list, which is
  // how the last case leaves kUdid out.
  scenario.update(extra);
  return scenario;
}

TEST(RequireWriteSupport, ProbesThePhoneAndAsksTheTable) {
  const testing::ScopedDataDir data;
  testing::AccountStandin standin;
  standin.control("user", {{"email", "owner@example.com"}, {"password", "pw-123456"}});
  // The first row enables exactly the model and build of the validated case. The blocked case
  // reports build 23B85, which begins with the second row's "23".
  standin.control("settings", {{"compat_rows", json::parse(R"([
      {"product_type": "iPhone19,3", "build_version": "24A437", "write_enabled": true},
      {"product_type": null, "build_version": "23", "write_enabled": false}])")}});
  auto client = standin.client(std::make_shared<platform::MemoryCredentialStore>());
  ASSERT_TRUE(account::sign_in(*client, "owner@example.com", "pw-123456", false));
  // One client and one cache serve all the cases, so they share the account's state and differ
  // only in the phone.
  account::CompatCache cache;

  // The supervised case reuses these values and adds only the supervision flag, so its refusal
  // shows that a model and build the table enables are not enough for a supervised phone.
  const json validated = {
      {"ProductType", "iPhone19,3"}, {"ProductVersion", "26.0"}, {"BuildVersion", "24A437"}};
  const std::string turned_off =
      ", so applying changes is turned off for now. Reading still works.";
  const struct {
    const char* name;
    json scenario;
    std::optional<base::AppError> error;
  } cases[] = {
      {"validated", phone(validated), std::nullopt},
      {"untrusted", phone(validated, {{"paired", false}}),
       base::AppError{base::ErrorCode::TrustRequired,
                      "Unlock your iPhone and tap Trust, then try again."}},
      {"supervised", phone(validated, {{"cloud_configuration", {{"IsSupervised", true}}}}),
       base::AppError{base::ErrorCode::Unsupported,
                      "Vellumtide is still being tested with iOS 26.0" + turned_off}},
      {"blocked without a version",
       phone({{"ProductType", "iPhone15,2"}, {"BuildVersion", "23B85"}}),
       base::AppError{base::ErrorCode::Unsupported,
                      "Vellumtide is still being tested with iOS this version" + turned_off}},
      {"not connected",
       phone(
           validated,
           {{"devices",
             {{{"udid", "00008110-0000000000000009"}, {"device_id", 2}, {"connection", "USB"}}}}}),
       base::AppError{base::ErrorCode::Disconnected, "No matching iPhone is connected by USB"}},
  };
  for (const auto& c : cases) {
    // Created before the gate runs, since the gate probes at once, and destroyed at the end of the
    // round so that the next case starts with its own phone.
    testing::PhoneSim sim(c.scenario);
    // The gate is asked for kUdid in every case, including the one where the simulator lists
    // another phone.
    const auto gate = require_write_support(*client, cache, kUdid);
    if (c.error) {
      ASSERT_FALSE(gate) << c.name;
      EXPECT_EQ(gate.error(), *c.error) << c.name;
    } else {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a gate that passed.
      EXPECT_TRUE(gate) << c.name << ": " << gate.error().message;
    }
  }
}

}  // namespace
}  // namespace vt::planning
