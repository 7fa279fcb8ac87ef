// DeviceInfo, the probe's answer, and the supervision evidence inside it: built from
// what lockdown and the MCInstall service said, with no I/O of its own.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "plist/value.hpp"

namespace vt::device {

// Ready: the phone trusts this computer and a lockdown session was opened. Untrusted:
// it answered without a session, so only the values it gives without one are known.
enum class Readiness { Ready, Untrusted };

// What the MCInstall cloud configuration says: its IsSupervised flag (nothing unless a
// boolean) and whether it holds any entries at all.
struct CloudConfiguration {
  std::optional<bool> is_supervised{};
  bool present = false;

  friend bool operator==(const CloudConfiguration&, const CloudConfiguration&) = default;
};

// The two independent sources on supervision, each with its own outcome: the lockdown
// value DeviceIsChaperoned (nothing unless a boolean) and the cloud configuration.
struct SupervisionEvidence {
  base::Result<std::optional<bool>> lockdown_chaperoned{};
  base::Result<CloudConfiguration> cloud_configuration{};

  // A true from either source wins over a false, and a false over two failures or
  // non-boolean answers (nothing).
  std::optional<bool> supervised() const;

  friend bool operator==(const SupervisionEvidence&, const SupervisionEvidence&) = default;
};

// The lockdown values are kept in their JSON form, whatever type the phone gave them
// (what plist_to_json makes of it), and null when it gave none.
struct DeviceInfo {
  std::string udid{};
  Readiness readiness = Readiness::Untrusted;
  nlohmann::json product_type{};
  nlohmann::json product_version{};
  nlohmann::json build_version{};
  nlohmann::json device_class{};
  nlohmann::json device_name{};
  nlohmann::json password_protected{};
  // Read only from a phone that trusts this computer.
  std::optional<SupervisionEvidence> supervision{};

  // A phone is paired exactly when it trusts this computer.
  bool paired() const { return readiness == Readiness::Ready; }
  bool supervised() const { return supervision && supervision->supervised() == true; }

  friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

// The record with the six lockdown values the front end needs taken from `values`, each
// missing when `values` is missing, not a dictionary or lacks the key; no supervision.
DeviceInfo device_info_from_values(std::string_view udid, const plist::Value* values,
                                   Readiness readiness);

// A lockdown value's text, when the phone gave it as text.
std::optional<std::string> lockdown_text(const nlohmann::json& value);

// The evidence from the two readings as the probe got them: DeviceIsChaperoned's value
// and the MCInstall service's GetCloudConfiguration reply.
SupervisionEvidence supervision_evidence(const base::Result<plist::Value>& chaperoned,
                                         const base::Result<plist::Value>& cloud_configuration);

}  // namespace vt::device
