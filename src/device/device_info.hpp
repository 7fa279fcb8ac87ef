// DeviceInfo, the probe's answer, and the supervision evidence inside it: built from
// what lockdown and the MCInstall service said, with no I/O of its own.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/error.hpp"
#include "plist/value.hpp"

namespace vt::device {

// {udid, paired} and the six lockdown values the front end needs, each in its JSON
// form, or null when `values` is missing, not a dictionary or lacks the key.
nlohmann::json device_info_json(std::string_view udid, const plist::Value* values, bool paired);

// What the two independent sources say about supervision, each with its own outcome:
// the lockdown value DeviceIsChaperoned and the MCInstall cloud configuration. A true
// from either wins over a false, and a false over two failures (null).
nlohmann::json supervision_evidence(const base::Result<plist::Value>& chaperoned,
                                    const base::Result<plist::Value>& cloud_configuration);

}  // namespace vt::device
