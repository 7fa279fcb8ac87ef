#include "planning/write_gate.hpp"

#include <string>

#include "device/probe.hpp"

namespace vt::planning {

using nlohmann::json;

base::Status check_write_support(const json& info, const WriteVerdict& verdict) {
  const auto readiness = info.find("readiness");
  if (readiness == info.end() || *readiness != "ready") {
    return base::fail(base::ErrorCode::TrustRequired,
                      "Unlock your iPhone and tap Trust, then try again.");
  }
  if (verdict(info) == account::WriteSupport::Validated) return base::ok();
  const auto version = info.find("productVersion");
  const std::string version_text =
      version != info.end() && version->is_string() ? version->get<std::string>() : "this version";
  return base::fail(base::make_error_owned(
      base::ErrorCode::Unsupported,
      "Vellumtide is still being tested with iOS " + version_text +
          ", so applying changes is turned off for now. Reading still works."));
}

base::Status require_write_support(account::AccountClient& client, account::CompatCache& cache,
                                   std::string_view udid) {
  auto info = device::probe_device(udid);
  if (!info) return base::fail(std::move(info.error()));
  return check_write_support(*info, [&client, &cache](const json& probed) {
    return account::resolve_write_support(client, cache, probed);
  });
}

}  // namespace vt::planning
