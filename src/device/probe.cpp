/*
 * Answers one probe by finding the phone on USB and trying to open a lockdown session, whose
 * outcome picks the path. With a session, the device values are read first and the two supervision
 * readings after them. A TrustRequired failure leads to a separate connection that reads what it
 * can without a session. Any other session error goes back to the caller unchanged.
 */
#include "device/probe.hpp"

#include <utility>

#include "device/busy_lock.hpp"
#include "device/device_info.hpp"
#include "device/discovery.hpp"
#include "device/lockdown.hpp"
#include "device/mcinstall.hpp"
#include "device/time_limits.hpp"
#include "store/device_ref.hpp"

namespace vt::device {

namespace {

constexpr std::string_view kChaperoneDomain = "com.apple.mobile.chaperone";

base::Result<DeviceInfo> probe_trusted(std::string_view udid, const DeviceEndpoint& endpoint,
                                       LockdownSession& session) {
  const auto& limits = time_limits();
  const auto values = get_lockdown_value_with_timeout(session.lockdown, std::nullopt, std::nullopt,
                                                      limits.get_value);
  if (!values) return base::fail(std::move(values.error()));
  DeviceInfo info = device_info_from_values(udid, &*values, Readiness::Ready);

  // Neither supervision reading can end the probe: both results, failed or not, go whole into the
  // evidence. A cloud timeout beside a chaperoned value of false still gives a Ready phone.
  const auto chaperoned = get_lockdown_value_with_timeout(session.lockdown, "DeviceIsChaperoned",
                                                          kChaperoneDomain, limits.get_value);
  const auto cloud = to_app_result(
      read_cloud_configuration(endpoint, base::Deadline::after(limits.cloud_configuration)));
  info.supervision = supervision_evidence(chaperoned, cloud);
  return info;
}

// The failed session left nothing to reuse, so this connects again. Failing to connect is the one
// error it returns.
base::Result<DeviceInfo> probe_untrusted(std::string_view udid, const DeviceEndpoint& endpoint) {
  const auto& limits = time_limits();
  auto lockdown = connect_lockdown_with_timeout(endpoint, limits.lockdown_connect);
  if (!lockdown) return base::fail(std::move(lockdown.error()));
  // Without a session the phone may refuse some values or all; those count as missing.
  const auto values =
      get_lockdown_value_with_timeout(*lockdown, std::nullopt, std::nullopt, limits.get_value);
  return device_info_from_values(udid, values ? &*values : nullptr, Readiness::Untrusted);
}

}  // namespace

base::Result<DeviceInfo> probe_device(std::string_view udid) {
  if (auto valid = store::validate_udid(udid); !valid) return base::fail(std::move(valid.error()));
  // Taken after the identifier check, so a malformed identifier fails at once instead of waiting
  // for the lock.
  const auto guard = acquire_device_lock();
  if (!guard) return base::fail(std::move(guard.error()));
  const auto endpoint = find_usb_device(udid);
  if (!endpoint) return base::fail(std::move(endpoint.error()));

  auto session = open_lockdown_session(*endpoint);
  if (session) return probe_trusted(udid, *endpoint, *session);
  if (session.error().code == base::ErrorCode::TrustRequired)
    return probe_untrusted(udid, *endpoint);
  return base::fail(std::move(session.error()));
}

}  // namespace vt::device
