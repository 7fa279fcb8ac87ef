#include "device/device_info.hpp"

#include <gtest/gtest.h>

namespace vt::device {
namespace {

using nlohmann::json;

plist::Value dict(std::initializer_list<std::pair<const char*, plist::Value>> entries) {
  plist::Dict d;
  for (const auto& [key, value] : entries) d.set(key, value);
  return d;
}

TEST(DeviceInfoJson, TakesTheSixValuesInTheirJsonForm) {
  const plist::Value values = dict({
      {"ProductType", "iPhone19,3"},
      {"ProductVersion", "26.0"},
      {"BuildVersion", "24A437"},
      {"DeviceName", plist::Date::from_seconds(0)},
      {"PasswordProtected", true},
      {"UniqueDeviceID", "ignored"},
  });
  EXPECT_EQ(device_info_json("abc", &values, true), json::parse(R"({
    "udid": "abc", "paired": true, "productType": "iPhone19,3", "productVersion": "26.0",
    "buildVersion": "24A437", "deviceClass": null, "deviceName": null,
    "passwordProtected": true})"));

  const json all_null = json::parse(R"({
    "udid": "abc", "paired": false, "productType": null, "productVersion": null,
    "buildVersion": null, "deviceClass": null, "deviceName": null,
    "passwordProtected": null})");
  const plist::Value not_a_dict = plist::Array{values};
  EXPECT_EQ(device_info_json("abc", nullptr, false), all_null);
  EXPECT_EQ(device_info_json("abc", &not_a_dict, false), all_null);
}

// The readings of the two sources, as the probe gets them.
const base::Result<plist::Value> kFailed =
    base::fail(base::ErrorCode::Timeout, "Timed out waiting for the iPhone");

plist::Value cloud(plist::Value configuration) {
  return dict({{"CloudConfiguration", std::move(configuration)}});
}

TEST(SupervisionEvidence, EveryCombinationOfTheTwoReadings) {
  const struct {
    const char* name;
    base::Result<plist::Value> reading;
    json recorded;  // what the evidence holds for this source alone
  } lockdown[] = {
      {"chaperoned", plist::Value(true), {{"lockdownChaperoned", true}}},
      {"not chaperoned", plist::Value(false), {{"lockdownChaperoned", false}}},
      {"chaperoned a string", plist::Value("true"), {{"lockdownChaperoned", nullptr}}},
      {"chaperoned failed", kFailed, {{"lockdownChaperonedError", "TIMEOUT"}}},
  };
  const struct {
    const char* name;
    base::Result<plist::Value> reading;
    json recorded;
  } cloud_config[] = {
      {"cloud supervised",
       cloud(dict({{"IsSupervised", true}})),
       {{"cloudConfigIsSupervised", true}, {"cloudConfigPresent", true}}},
      {"cloud not supervised",
       cloud(dict({{"IsSupervised", false}, {"OrganizationName", "x"}})),
       {{"cloudConfigIsSupervised", false}, {"cloudConfigPresent", true}}},
      {"cloud flag a number",
       cloud(dict({{"IsSupervised", 1}})),
       {{"cloudConfigIsSupervised", nullptr}, {"cloudConfigPresent", true}}},
      {"cloud failed", kFailed, {{"cloudConfigError", "TIMEOUT"}}},
  };
  // supervised for [lockdown][cloud]: 'T' true, 'F' false, 'N' null.
  const char* expected[] = {"TTTT", "TFFF", "TFNN", "TFNN"};

  for (std::size_t l = 0; l < std::size(lockdown); ++l) {
    for (std::size_t c = 0; c < std::size(cloud_config); ++c) {
      json want = lockdown[l].recorded;
      want.update(cloud_config[c].recorded);
      const char s = expected[l][c];
      want["supervised"] = s == 'T' ? json(true) : s == 'F' ? json(false) : json();
      EXPECT_EQ(supervision_evidence(lockdown[l].reading, cloud_config[c].reading), want)
          << lockdown[l].name << " / " << cloud_config[c].name;
    }
  }
}

TEST(SupervisionEvidence, CloudConfigurationShapes) {
  const struct {
    const char* name;
    plist::Value reply;
    json is_supervised;
    bool present;
  } cases[] = {
      {"empty configuration", cloud(plist::Dict()), nullptr, false},
      {"configuration not a dictionary", cloud("supervised"), nullptr, false},
      {"no configuration", dict({{"Status", "Acknowledged"}}), nullptr, false},
      {"reply not a dictionary", plist::Array{}, nullptr, false},
      {"entries without the flag", cloud(dict({{"OrganizationName", "x"}})), nullptr, true},
  };
  for (const auto& c : cases) {
    const json evidence = supervision_evidence(plist::Value(false), c.reply);
    EXPECT_EQ(evidence["cloudConfigIsSupervised"], c.is_supervised) << c.name;
    EXPECT_EQ(evidence["cloudConfigPresent"], c.present) << c.name;
    EXPECT_EQ(evidence["supervised"], false) << c.name;
  }
}

}  // namespace
}  // namespace vt::device
