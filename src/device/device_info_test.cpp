/*
 * Checks how phone values land in a DeviceInfo and how two supervision readings combine. The
 * readings are built in memory with dict and cloud, or stand as the shared failure kFailed, so no
 * phone is needed. Expected records are compared whole through their defaulted equality, which
 * means a field left out of an expected record is itself checked to be null or empty.
 */
#include "device/device_info.hpp"

#include <gtest/gtest.h>

namespace vt::device {
namespace {

// Repeated keys go through Dict::set in the order written.
plist::Value dict(std::initializer_list<std::pair<const char*, plist::Value>> entries) {
  plist::Dict d;
  for (const auto& [key, value] : entries) d.set(key, value);
  return d;
}

TEST(DeviceInfoFromValues, TakesTheSixValuesInTheirJsonForm) {
  const plist::Value values = dict({
      {"ProductType", "iPhone19,3"},
      {"ProductVersion", "26.0"},
      {"BuildVersion", "24A437"},
      {"DeviceName", plist::Date::from_seconds(0)},
      {"PasswordProtected", true},
      {"UniqueDeviceID", "ignored"},
  });
  // DeviceClass is absent and DeviceName is a date, and both are expected as null, since the date
  // yields no JSON value here. UniqueDeviceID must leave no trace: the udid comes from the
  // argument, "abc".
  EXPECT_EQ(device_info_from_values("abc", &values, Readiness::Ready),
            (DeviceInfo{.udid = "abc",
                        .readiness = Readiness::Ready,
                        .product_type = "iPhone19,3",
                        .product_version = "26.0",
                        .build_version = "24A437",
                        .password_protected = true}));

  // Whatever their type: a number stays a number, a list a list.
  const plist::Value other_types = dict({{"ProductType", 19},
                                         {"PasswordProtected", 1},
                                         {"DeviceClass", plist::Array{"a", 2.5}},
                                         {"DeviceName", "yes"}});
  // PasswordProtected arrives as the number 1 and must not turn into true. The two version fields,
  // absent from the input, must be null.
  EXPECT_EQ(device_info_from_values("abc", &other_types, Readiness::Untrusted),
            (DeviceInfo{.udid = "abc",
                        .readiness = Readiness::Untrusted,
                        .product_type = 19,
                        .device_class = nlohmann::json::array({"a", 2.5}),
                        .device_name = "yes",
                        .password_protected = 1}));

  const DeviceInfo all_missing{.udid = "abc", .readiness = Readiness::Untrusted};
  // The array holds the complete dictionary from above, so this also shows that the lookup does
  // not descend into a list.
  const plist::Value not_a_dict = plist::Array{values};
  EXPECT_EQ(device_info_from_values("abc", nullptr, Readiness::Untrusted), all_missing);
  EXPECT_EQ(device_info_from_values("abc", &not_a_dict, Readiness::Untrusted), all_missing);
}

// The readings of the two sources, as the probe gets them.
const base::Result<plist::Value> kFailed =
    base::fail(base::ErrorCode::Timeout, "Timed out waiting for the iPhone");

plist::Value cloud(plist::Value configuration) {
  return dict({{"CloudConfiguration", std::move(configuration)}});
}

// The rows of both tables and the letters of `expected` are tied by position, so a new reading
// needs its letter at the same index. For example, expected[1] is "TFFF": a false from lockdown
// yields to a supervised cloud configuration at index 0, but stands when the cloud reading failed
// at index 3.
TEST(SupervisionEvidence, EveryCombinationOfTheTwoReadings) {
  const struct {
    const char* name;
    base::Result<plist::Value> reading;
    base::Result<std::optional<bool>> recorded;
  } lockdown[] = {
      {"chaperoned", plist::Value(true), true},
      {"not chaperoned", plist::Value(false), false},
      {"chaperoned a string", plist::Value("true"), std::nullopt},
      {"chaperoned failed", kFailed, base::fail(kFailed.error())},
  };
  const struct {
    const char* name;
    base::Result<plist::Value> reading;
    base::Result<CloudConfiguration> recorded;
  } cloud_config[] = {
      {"cloud supervised", cloud(dict({{"IsSupervised", true}})), CloudConfiguration{true, true}},
      {"cloud not supervised", cloud(dict({{"IsSupervised", false}, {"OrganizationName", "x"}})),
       CloudConfiguration{false, true}},
      {"cloud flag a number", cloud(dict({{"IsSupervised", 1}})),
       CloudConfiguration{std::nullopt, true}},
      {"cloud failed", kFailed, base::fail(kFailed.error())},
  };
  // supervised for [lockdown][cloud]: 'T' true, 'F' false, 'N' nothing.
  const char* expected[] = {"TTTT", "TFFF", "TFNN", "TFNN"};

  for (std::size_t l = 0; l < std::size(lockdown); ++l) {
    for (std::size_t c = 0; c < std::size(cloud_config); ++c) {
      const auto evidence = supervision_evidence(lockdown[l].reading, cloud_config[c].reading);
      // Comparing the evidence as well as the verdict shows that a failure keeps its error,
      // although supervised() treats it like an answer without a boolean.
      EXPECT_EQ(evidence, (SupervisionEvidence{lockdown[l].recorded, cloud_config[c].recorded}))
          << lockdown[l].name << " / " << cloud_config[c].name;
      const char s = expected[l][c];
      const std::optional<bool> supervised = s == 'T'   ? std::optional(true)
                                             : s == 'F' ? std::optional(false)
                                                        : std::nullopt;
      EXPECT_EQ(evidence.supervised(), supervised)
          << lockdown[l].name << " / " << cloud_config[c].name;
      // The write gate and the table take a phone without a true as not supervised.
      DeviceInfo info{.supervision = evidence};
      // DeviceInfo::supervised has only two outcomes, so 'F' and 'N' both have to come out false
      // here.
      EXPECT_EQ(info.supervised(), s == 'T') << lockdown[l].name << " / " << cloud_config[c].name;
    }
  }
  // With no evidence at all the answer is false too, without touching the empty optional.
  EXPECT_FALSE(DeviceInfo{}.supervised());
}

TEST(SupervisionEvidence, CloudConfigurationShapes) {
  const struct {
    const char* name;
    plist::Value reply;
    bool present;
  } cases[] = {
      {"empty configuration", cloud(plist::Dict()), false},
      {"configuration not a dictionary", cloud("supervised"), false},
      {"no configuration", dict({{"Status", "Acknowledged"}}), false},
      {"reply not a dictionary", plist::Array{}, false},
      {"entries without the flag", cloud(dict({{"OrganizationName", "x"}})), true},
  };
  for (const auto& c : cases) {
    // Lockdown is fixed at false, so a verdict of false in each case shows that none of these
    // shapes adds a true of its own.
    const auto evidence = supervision_evidence(plist::Value(false), c.reply);
    // Each odd shape must be recorded as a successful reading without a flag, not as an error.
    // Only `present` tells the shapes apart.
    EXPECT_EQ(evidence.cloud_configuration, (CloudConfiguration{std::nullopt, c.present}))
        << c.name;
    EXPECT_EQ(evidence.supervised(), false) << c.name;
  }
}

}  // namespace
}  // namespace vt::device
