// The probe's record as the page gets it: every key in the reply's shape, for a phone
// that trusts this computer and one that does not, and each supervision source's
// reading or failure.
#include "app/probe_commands.hpp"

#include <gtest/gtest.h>

namespace vt::app {
namespace {

using nlohmann::json;

// The base record of a phone with every field set. Its cloud configuration is left at the
// defaults, which the expected JSON below shows as not present and with no supervised value.
const device::DeviceInfo kTrusted{
    .udid = "abc",
    .readiness = device::Readiness::Ready,
    .product_type = "iPhone19,3",
    .product_version = "26.0",
    .build_version = "24A437",
    .device_class = "iPhone",
    .device_name = "Ada's iPhone",
    .password_protected = true,
    .supervision = device::SupervisionEvidence{.lockdown_chaperoned = false,
                                               .cloud_configuration = device::CloudConfiguration{}},
};

TEST(DeviceInfoJson, TrustedAndUntrustedPhones) {
  // Whole objects are compared, so an extra or missing key fails the test as much as a wrong
  // value.
  EXPECT_EQ(device_info_json(kTrusted), json::parse(R"({
    "udid": "abc", "paired": true, "readiness": "ready",
    "productType": "iPhone19,3", "productVersion": "26.0", "buildVersion": "24A437",
    "deviceClass": "iPhone", "deviceName": "Ada's iPhone", "passwordProtected": true,
    "supervision": {"lockdownChaperoned": false, "cloudConfigIsSupervised": null,
                    "cloudConfigPresent": false, "supervised": false}})"));

  // Only two fields are set. The build version must come through although the phone is untrusted,
  // the other lockdown values must be null, and there must be no supervision key.
  const device::DeviceInfo untrusted{.udid = "abc", .build_version = "24A437"};
  EXPECT_EQ(device_info_json(untrusted), json::parse(R"({
    "udid": "abc", "paired": false, "readiness": "untrusted",
    "productType": null, "productVersion": null, "buildVersion": "24A437",
    "deviceClass": null, "deviceName": null, "passwordProtected": null})"));
}

TEST(DeviceInfoJson, EachSupervisionSourceWithItsReadingOrFailure) {
  // The returned failure converts to the result type of either source, so one helper serves both.
  const auto failed = [](base::ErrorCode code) { return base::fail(code, "message"); };
  // The table pins how the verdict combines the sources: a true from the cloud wins over a false
  // from lockdown, a lone false still gives false when the cloud fails, and with no usable reading
  // the verdict is null.
  const struct {
    const char* name;
    device::SupervisionEvidence evidence;
    json supervision;
  } cases[] = {
      {"cloud says supervised",
       {false, device::CloudConfiguration{true, true}},
       {{"lockdownChaperoned", false},
        {"cloudConfigIsSupervised", true},
        {"cloudConfigPresent", true},
        {"supervised", true}}},
      {"cloud failed",
       {false, failed(base::ErrorCode::Timeout)},
       {{"lockdownChaperoned", false}, {"cloudConfigError", "TIMEOUT"}, {"supervised", false}}},
      {"both failed",
       {failed(base::ErrorCode::Unsupported), failed(base::ErrorCode::Disconnected)},
       {{"lockdownChaperonedError", "UNSUPPORTED"},
        {"cloudConfigError", "DISCONNECTED"},
        {"supervised", nullptr}}},
      {"neither a boolean",
       {std::nullopt, device::CloudConfiguration{}},
       {{"lockdownChaperoned", nullptr},
        {"cloudConfigIsSupervised", nullptr},
        {"cloudConfigPresent", false},
        {"supervised", nullptr}}},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so only the supervision evidence differs between them.
    device::DeviceInfo info = kTrusted;
    info.supervision = c.evidence;
    EXPECT_EQ(device_info_json(info)["supervision"], c.supervision) << c.name;
  }
}

}  // namespace
}  // namespace vt::app
