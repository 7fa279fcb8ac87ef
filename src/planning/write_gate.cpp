/*
 * Decides whether writes to a phone may go ahead and words the refusal for the user. A probe's
 * reply is checked for readiness first; after that the verdict callback is asked, which for
 * require_write_support is the account's compatibility table. Passing the verdict in as a callback
 * lets the decision run without an account or a phone behind it.
 */
#include "planning/write_gate.hpp"

#include <string>

#include "device/probe.hpp"

namespace vt::planning {

account::PhoneBuild phone_build(const device::DeviceInfo& info) {
  return {.product_type = device::lockdown_text(info.product_type),
          .build_version = device::lockdown_text(info.build_version),
          .product_version = device::lockdown_text(info.product_version),
          .supervised = info.supervised()};
}

account::WriteSupport resolve_write_support(account::AccountClient& client,
                                            account::CompatCache& cache,
                                            const device::DeviceInfo& info) {
  return account::resolve_write_support(client, cache, phone_build(info));
}

base::Status check_write_support(const device::DeviceInfo& info, const WriteVerdict& verdict) {
  if (info.readiness != device::Readiness::Ready) {
    return base::fail(base::ErrorCode::TrustRequired,
                      "Unlock your iPhone and tap Trust, then try again.");
  }
  // Unknown and Blocked are refused alike, with the same message.
  if (verdict(info) == account::WriteSupport::Validated) return base::ok();
  const std::string version_text =
      device::lockdown_text(info.product_version).value_or("this version");
  return base::fail(base::make_error_owned(
      base::ErrorCode::Unsupported,
      "Vellumtide is still being tested with iOS " + version_text +
          ", so applying changes is turned off for now. Reading still works."));
}

base::Status require_write_support(account::AccountClient& client, account::CompatCache& cache,
                                   std::string_view udid) {
  auto info = device::probe_device(udid);
  if (!info) return base::fail(std::move(info.error()));
  // The references captured here have to last only until check_write_support returns, as the
  // callback is called inside it and not kept.
  return check_write_support(*info, [&client, &cache](const device::DeviceInfo& probed) {
    return resolve_write_support(client, cache, probed);
  });
}

}  // namespace vt::planning
