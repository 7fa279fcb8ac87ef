#include "device/device_info.hpp"

#include <array>
#include <utility>

#include "plist/to_json.hpp"

namespace vt::device {

using nlohmann::json;

json device_info_json(std::string_view udid, const plist::Value* values, bool paired) {
  static constexpr std::array<std::pair<const char*, const char*>, 6> kFields = {{
      {"productType", "ProductType"},
      {"productVersion", "ProductVersion"},
      {"buildVersion", "BuildVersion"},
      {"deviceClass", "DeviceClass"},
      {"deviceName", "DeviceName"},
      {"passwordProtected", "PasswordProtected"},
  }};
  json info = {{"udid", udid}, {"paired", paired}};
  for (const auto& [json_key, lockdown_key] : kFields) {
    const plist::Value* value = values != nullptr ? values->find(lockdown_key) : nullptr;
    info[json_key] = value != nullptr ? plist::plist_to_json(*value) : json();
  }
  return info;
}

namespace {

json optional_bool(const plist::Value* value) {
  const auto flag = value != nullptr ? value->as_bool() : std::nullopt;
  return flag ? json(*flag) : json();
}

}  // namespace

json supervision_evidence(const base::Result<plist::Value>& chaperoned,
                          const base::Result<plist::Value>& cloud_configuration) {
  json evidence = json::object();
  json lockdown_flag;
  if (chaperoned) {
    lockdown_flag = optional_bool(&*chaperoned);
    evidence["lockdownChaperoned"] = lockdown_flag;
  } else {
    evidence["lockdownChaperonedError"] = chaperoned.error().code;
  }

  json cloud_flag;
  if (cloud_configuration) {
    const plist::Value* config = cloud_configuration->find("CloudConfiguration");
    const plist::Dict* entries = config != nullptr ? config->as_dict() : nullptr;
    cloud_flag = optional_bool(entries != nullptr ? config->find("IsSupervised") : nullptr);
    evidence["cloudConfigIsSupervised"] = cloud_flag;
    evidence["cloudConfigPresent"] = entries != nullptr && !entries->empty();
  } else {
    evidence["cloudConfigError"] = cloud_configuration.error().code;
  }

  if (lockdown_flag == true || cloud_flag == true) {
    evidence["supervised"] = true;
  } else if (lockdown_flag == false || cloud_flag == false) {
    evidence["supervised"] = false;
  } else {
    evidence["supervised"] = nullptr;
  }
  return evidence;
}

}  // namespace vt::device
