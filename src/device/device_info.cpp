/*
 * Turns property lists already read from a phone into a DeviceInfo record and into evidence on
 * supervision. device_info_from_values fills the record and leaves its supervision empty, so a
 * caller adds what supervision_evidence returns. That evidence keeps the two readings apart, each
 * as a value or its own error, and SupervisionEvidence::supervised merges them only when asked.
 */
#include "device/device_info.hpp"

#include "plist/to_json.hpp"

namespace vt::device {

namespace {

// A null `values` and a key that is not found both end as JSON null, which is also what an
// untouched DeviceInfo field holds.
nlohmann::json json_value(const plist::Value* values, std::string_view key) {
  const plist::Value* value = values != nullptr ? values->find(key) : nullptr;
  return value != nullptr ? plist::plist_to_json(*value) : nlohmann::json();
}

std::optional<bool> bool_value(const plist::Value* value) {
  return value != nullptr ? value->as_bool() : std::nullopt;
}

base::Result<std::optional<bool>> chaperoned_flag(const base::Result<plist::Value>& reading) {
  if (!reading) return base::fail(reading.error());
  return reading->as_bool();
}

// Only a failed reading becomes an error. A reply of the wrong shape is a success with no flag and
// present false, while {"IsSupervised": 1} gives no flag but present true.
base::Result<CloudConfiguration> cloud_configuration_entries(
    const base::Result<plist::Value>& reply) {
  if (!reply) return base::fail(reply.error());
  const plist::Value* config = reply->find("CloudConfiguration");
  const plist::Dict* entries = config != nullptr ? config->as_dict() : nullptr;
  return CloudConfiguration{
      .is_supervised = bool_value(entries != nullptr ? config->find("IsSupervised") : nullptr),
      .present = entries != nullptr && !entries->empty(),
  };
}

}  // namespace

DeviceInfo device_info_from_values(std::string_view udid, const plist::Value* values,
                                   Readiness readiness) {
  return {
      .udid = std::string(udid),
      .readiness = readiness,
      .product_type = json_value(values, "ProductType"),
      .product_version = json_value(values, "ProductVersion"),
      .build_version = json_value(values, "BuildVersion"),
      .device_class = json_value(values, "DeviceClass"),
      .device_name = json_value(values, "DeviceName"),
      .password_protected = json_value(values, "PasswordProtected"),
      .supervision = std::nullopt,
  };
}

std::optional<std::string> lockdown_text(const nlohmann::json& value) {
  return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

std::optional<bool> SupervisionEvidence::supervised() const {
  // A failed reading counts as no flag here, just like a non-boolean answer.
  const std::optional<bool> lockdown_flag =
      lockdown_chaperoned ? *lockdown_chaperoned : std::nullopt;
  const std::optional<bool> cloud_flag =
      cloud_configuration ? cloud_configuration->is_supervised : std::nullopt;
  // An empty optional equals neither true nor false, so it falls through both tests.
  if (lockdown_flag == true || cloud_flag == true) return true;
  if (lockdown_flag == false || cloud_flag == false) return false;
  return std::nullopt;
}

SupervisionEvidence supervision_evidence(const base::Result<plist::Value>& chaperoned,
                                         const base::Result<plist::Value>& cloud_configuration) {
  return {chaperoned_flag(chaperoned), cloud_configuration_entries(cloud_configuration)};
}

}  // namespace vt::device
