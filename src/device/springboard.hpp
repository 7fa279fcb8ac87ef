// SpringBoard, the service that owns the Home Screen: its request messages, the framed
// exchanges the system makes with it and other services, and the building of the
// setIconState request that writes a new layout.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/deadline.hpp"
#include "device/device_error.hpp"
#include "device/service_connection.hpp"
#include "device/time_limits.hpp"
#include "plist/value.hpp"

namespace vt::device {

// Request dictionaries, keys in the order SpringBoard is sent them.
plist::Dict get_icon_state_request();  // formatVersion "2", a string
plist::Dict get_icon_metrics_request();
plist::Dict get_icon_png_request(std::string_view icon_id);

// Sends the request as framed XML and answers the reply's bytes exactly as received,
// unparsed. A reply announced over 64 MiB is "reply too large" and is not read.
DeviceResult<std::string> exchange_framed_plist(ServiceConnection& connection,
                                                const plist::Dict& request,
                                                const base::Deadline& deadline);

// Waits up to `limit` for one framed reply and answers its bytes, cut to the first
// 64 MiB; nothing when no whole reply came within the limit.
DeviceResult<std::optional<std::string>> receive_framed_reply(ServiceConnection& connection,
                                                              Duration limit);

plist::Array strings_to_plist_array(std::span<const std::string> texts);

// A phone reports dates with fractions of a second, yet silently ignores a layout sent
// with any: what is sent carries every date cut to the whole second it falls in.
void cut_dates_to_whole_seconds(plist::Value& value);
bool has_fractional_dates(const plist::Value& value);

// The whole framed setIconState message (length and binary body), or the text of the
// refusal: the layout must have the Dock and at least one page, each a list, and an
// App Library list, when given, must hold only non-empty texts. The layout goes out
// with its dates cut to the whole second; the containers themselves are only read.
std::expected<std::string, std::string> build_set_icon_state_request(
    std::span<const plist::Value> containers,
    std::optional<std::span<const std::string>> app_library);

// The PNG bytes of one icon ("pngData"); a reply without them is an unexpected response.
DeviceResult<plist::Data> fetch_icon_png(ServiceConnection& connection, std::string_view icon_id,
                                         const base::Deadline& deadline);

// The grid metrics dictionary, taken whole.
DeviceResult<plist::Dict> fetch_icon_metrics(ServiceConnection& connection,
                                             const base::Deadline& deadline);

}  // namespace vt::device
