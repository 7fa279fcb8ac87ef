/*
 * Builds a snapshot from a udid in two stages: the phone is read into one PhoneReading, which is
 * then moved into write_snapshot. read_phone finds the USB device and opens a lockdown session,
 * through which both the SpringBoard reads and the app list are started. Each failing step returns
 * its error at once, except the metrics, so the writer only gets a reading whose icon state has
 * parsed.
 */
#include "snapshot/capture.hpp"

#include "base/deadline.hpp"
#include "device/busy_lock.hpp"
#include "device/discovery.hpp"
#include "device/installation_proxy.hpp"
#include "device/lockdown.hpp"
#include "device/springboard.hpp"
#include "device/time_limits.hpp"
#include "plist/to_json.hpp"

namespace vt::snapshot {

namespace {

struct SpringBoardReading {
  std::string raw_icon_state;
  nlohmann::json metrics;
};

// Both requests on one connection, started through the reading's lockdown session and
// closed on return.
base::Result<SpringBoardReading> read_springboard(device::LockdownSession& session,
                                                  const device::DeviceEndpoint& endpoint) {
  const auto& limits = device::time_limits();
  auto connection =
      device::start_springboard_with_timeout(session, endpoint, limits.springboard_connect);
  if (!connection) return base::fail(std::move(connection.error()));
  // This deadline is made after the connection is up, so a slow connect takes nothing from the
  // time for the icon state.
  auto raw = device::to_app_result(
      device::read_icon_state(*connection, base::Deadline::after(limits.get_icon_state)));
  if (!raw) return base::fail(std::move(raw.error()));
  // The metrics only refine the editor's grid, so their failure does not stop a read.
  const auto metrics =
      device::fetch_icon_metrics(*connection, base::Deadline::after(limits.icon_metrics));
  // A failed metrics request becomes JSON null here and its error is dropped.
  return SpringBoardReading{std::move(*raw),
                            metrics ? plist::plist_to_json(plist::Value(*metrics)) : nullptr};
}

}  // namespace

base::Result<PhoneReading> read_phone(std::string_view udid, AppInventory apps) {
  const auto endpoint = device::find_usb_device(udid);
  if (!endpoint) return base::fail(std::move(endpoint.error()));
  PhoneReading reading;
  reading.udid = udid;
  {
    // The session lives only in this block, so it is gone before the parsing below, which needs
    // nothing but the bytes already read.
    auto session = device::open_lockdown_session(*endpoint);
    if (!session) return base::fail(std::move(session.error()));
    const auto values = device::get_lockdown_value_with_timeout(
        session->lockdown, std::nullopt, std::nullopt, device::time_limits().get_value);
    if (!values) return base::fail(std::move(values.error()));
    reading.device = snapshot_device_object(*values);

    auto springboard = read_springboard(*session, *endpoint);
    if (!springboard) return base::fail(std::move(springboard.error()));
    reading.raw_icon_state = std::move(springboard->raw_icon_state);
    reading.metrics = std::move(springboard->metrics);

    // With Skip the inventory stays unset. With Read a failed listing ends the whole reading,
    // unlike failed metrics.
    if (apps == AppInventory::Read) {
      auto inventory = device::list_installed_apps(*session, *endpoint);
      if (!inventory) return base::fail(std::move(inventory.error()));
      reading.inventory = std::move(*inventory);
    }
  }
  auto lists = layout::parse_icon_state(reading.raw_icon_state);
  if (!lists) return base::fail(std::move(lists.error()));
  reading.lists = std::move(*lists);
  return reading;
}

base::Result<CaptureResult> capture_snapshot(std::string_view udid, std::string_view label,
                                             AppInventory apps) {
  auto reading = read_phone(udid, apps);
  if (!reading) return base::fail(std::move(reading.error()));
  return write_snapshot(std::move(*reading), label);
}

base::Result<CaptureResult> capture_snapshot_locked(std::string_view udid, std::string_view label) {
  // Held by this local until the return, so the lock covers the writing as well as the reading.
  // capture_snapshot does not take it itself.
  const auto lock = device::acquire_device_lock();
  if (!lock) return base::fail(std::move(lock.error()));
  return capture_snapshot(udid, label, AppInventory::Read);
}

}  // namespace vt::snapshot
