// SpringBoard, the service that owns the Home Screen: its request messages, the read
// and the write of the icon state, and the icon images and grid metrics.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "device/device_error.hpp"
#include "device/service_connection.hpp"
#include "device/time_limits.hpp"
#include "plist/value.hpp"

namespace vt::device {

// Request dictionaries, keys in the order SpringBoard is sent them.
plist::Dict get_icon_state_request();  // formatVersion "2", a string
plist::Dict get_icon_metrics_request();
plist::Dict get_icon_png_request(std::string_view icon_id);

plist::Array strings_to_plist_array(std::span<const std::string> texts);

// A phone reports dates with fractions of a second, yet silently ignores a layout sent
// with any: what is sent carries every date cut to the whole second it falls in.
void cut_dates_to_whole_seconds(plist::Value& value);
bool has_fractional_dates(const plist::Value& value);

// The whole framed setIconState message (length and binary body), or CONFLICT with
// the reason: the layout must have the Dock and at least one page, each a list, and an
// App Library list, when given, must hold only non-empty texts. The layout goes out
// with its dates cut to the whole second; the containers themselves are only read.
base::Result<std::string> build_set_icon_state_request(
    std::span<const plist::Value> containers,
    std::optional<std::span<const std::string>> app_library);

// The icon state exactly as the phone sent it, unparsed.
DeviceResult<std::string> read_icon_state(ServiceConnection& connection,
                                          const base::Deadline& deadline);

// How a setIconState send ended. Not sent: the request was refused here, or the phone
// could not be reached, and nothing left the computer.
struct IconStateNotSent {
  base::AppError error;

  friend bool operator==(const IconStateNotSent&, const IconStateNotSent&) = default;
};

// The send broke off part way: the phone may have any part of the request.
struct IconStateInterrupted {
  base::AppError error;

  friend bool operator==(const IconStateInterrupted&, const IconStateInterrupted&) = default;
};

// The whole request left. A phone may answer and ignore the layout all the same, so
// what came back is told by its size alone.
struct IconStateSent {
  enum class Reply { Received, NoneInTime, Failed };
  std::size_t sent_bytes = 0;
  Reply reply = Reply::NoneInTime;
  std::size_t reply_bytes = 0;  // when Received

  friend bool operator==(const IconStateSent&, const IconStateSent&) = default;
};

using IconStateSend = std::variant<IconStateNotSent, IconStateInterrupted, IconStateSent>;

// Builds the request, locates the phone afresh, connects to SpringBoard and sends the
// layout whole, then waits for a reply within the reply limit. Takes no lock: the
// caller holds the busy lock.
IconStateSend send_icon_state(std::string_view udid, std::span<const plist::Value> containers,
                              std::optional<std::span<const std::string>> app_library);

// The PNG bytes of one icon ("pngData"); a reply without them is an unexpected response.
DeviceResult<plist::Data> fetch_icon_png(ServiceConnection& connection, std::string_view icon_id,
                                         const base::Deadline& deadline);

// The grid metrics dictionary, taken whole.
DeviceResult<plist::Dict> fetch_icon_metrics(ServiceConnection& connection,
                                             const base::Deadline& deadline);

}  // namespace vt::device
