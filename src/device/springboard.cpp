/*
 * Builds the property-list messages for SpringBoard and runs the calls that read and write the
 * icon state and fetch icons and metrics. The write is the long path: the layout is checked,
 * copied, cut to whole-second dates, encoded and framed before the phone is even looked up, so a
 * refused layout causes no traffic. The type of its result then tells how far the send got. The
 * read and fetch calls use a connection and deadline given by the caller, while the write opens
 * its own connection and takes its limits from time_limits().
 */
#include "device/springboard.hpp"

#include <algorithm>
#include <cmath>

#include "device/discovery.hpp"
#include "device/lockdown.hpp"
#include "plist/write.hpp"

namespace vt::device {
plist::Dict get_icon_state_request() {
  plist::Dict request;
  request.set("command", "getIconState");
  request.set("formatVersion", "2");
  return request;
}

plist::Dict get_icon_metrics_request() {
  plist::Dict request;
  request.set("command", "getHomeScreenIconMetrics");
  return request;
}

plist::Dict get_icon_png_request(std::string_view icon_id) {
  plist::Dict request;
  request.set("command", "getIconPNGData");
  request.set("bundleId", icon_id);
  return request;
}

// Works in place and descends through arrays and dictionary values at any depth. It rounds down
// rather than toward zero, so -0.25 becomes -1 and 12.75 becomes 12.
void cut_dates_to_whole_seconds(plist::Value& value) {
  if (const auto date = value.as_date()) {
    value = plist::Date::from_seconds(std::floor(date->seconds()));
  } else if (plist::Array* array = value.as_array()) {
    for (plist::Value& element : *array) cut_dates_to_whole_seconds(element);
  } else if (plist::Dict* dict = value.as_dict()) {
    for (std::size_t i = 0; i < dict->size(); ++i) cut_dates_to_whole_seconds(dict->value_at(i));
  }
}

bool has_fractional_dates(const plist::Value& value) {
  if (const auto date = value.as_date()) {
    // NaN compares unequal even to itself, so without the finiteness check such a date would count
    // as fractional.
    return std::isfinite(date->seconds()) && std::floor(date->seconds()) != date->seconds();
  }
  if (const plist::Array* array = value.as_array()) {
    return std::ranges::any_of(*array,
                               [](const plist::Value& v) { return has_fractional_dates(v); });
  }
  if (const plist::Dict* dict = value.as_dict()) {
    return std::ranges::any_of(
        *dict, [](const plist::DictEntry& e) { return has_fractional_dates(e.value); });
  }
  return false;
}

plist::Array strings_to_plist_array(std::span<const std::string> texts) {
  plist::Array out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.emplace_back(text);
  return out;
}

// The layout is checked before the App Library list, so when both are wrong the layout's message
// is the one returned. The first container is the Dock and the rest are pages in order.
base::Result<std::string> build_set_icon_state_request(
    std::span<const plist::Value> containers,
    std::optional<std::span<const std::string>> app_library) {
  constexpr std::string_view kIncomplete = "Refusing to send an incomplete layout";
  if (containers.size() < 2) return base::fail(base::ErrorCode::Conflict, kIncomplete);
  for (const plist::Value& container : containers) {
    if (!container.is_array()) return base::fail(base::ErrorCode::Conflict, kIncomplete);
  }
  // No list at all is accepted and selects the plain form below; a list that is present but empty
  // is refused.
  if (app_library) {
    const bool malformed =
        app_library->empty() ||
        std::ranges::any_of(*app_library, [](const std::string& id) { return id.empty(); });
    if (malformed)
      return base::fail(base::ErrorCode::Conflict,
                        "Refusing to send an empty or malformed App Library list");
  }

  // A copy, because the dates are cut in it and its elements are then moved into the message.
  plist::Array lists(containers.begin(), containers.end());
  for (plist::Value& list : lists) cut_dates_to_whole_seconds(list);
  plist::Dict message;
  message.set("command", "setIconState");
  // With a library, [dock, p1, p2] becomes buttonBar = dock, iconLists = [p1, p2] and ignored =
  // the ids. Without one, iconState is the three-element list itself.
  if (app_library) {
    plist::Dict split;
    split.set("buttonBar", std::move(lists.front()));
    split.set("iconLists", plist::Array(std::make_move_iterator(lists.begin() + 1),
                                        std::make_move_iterator(lists.end())));
    split.set("ignored", strings_to_plist_array(*app_library));
    message.set("iconState", std::move(split));
  } else {
    message.set("iconState", std::move(lists));
  }
  const std::string body = plist::write_binary(plist::Value(std::move(message)));
  // An empty body is taken as a failed encoding. The limit applies to the body alone, before the
  // four length bytes are added.
  if (body.empty() || body.size() > kMaxFrameBytes) {
    return base::fail(base::ErrorCode::Conflict, "Could not encode the layout");
  }
  return frame_message(body);
}

DeviceResult<std::string> read_icon_state(ServiceConnection& connection,
                                          const base::Deadline& deadline) {
  return exchange_framed_plist(connection, get_icon_state_request(), deadline);
}

IconStateSend send_icon_state(std::string_view udid, std::span<const plist::Value> containers,
                              std::optional<std::span<const std::string>> app_library) {
  const auto request = build_set_icon_state_request(containers, app_library);
  // Every return up to the connection check is IconStateNotSent, since no byte of the layout has
  // been written by then.
  if (!request) return IconStateNotSent{request.error()};
  const auto& limits = time_limits();
  const auto endpoint = find_usb_device(udid);
  if (!endpoint) return IconStateNotSent{endpoint.error()};
  auto connection = connect_springboard_with_timeout(*endpoint, limits.springboard_connect);
  if (!connection) return IconStateNotSent{connection.error()};

  // Once writing starts, a failure can no longer say how much the phone got, so it is reported as
  // interrupted and not as unsent.
  if (auto written = write_message(connection->stream(), *request,
                                   base::Deadline::after(limits.set_icon_state_send));
      !written) {
    return IconStateInterrupted{map_device_error(written.error())};
  }
  // The count includes the four length bytes. The reply starts as NoneInTime and keeps that value
  // when the wait ends with neither an error nor a reply.
  IconStateSent sent{.sent_bytes = request->size()};
  const auto reply = receive_framed_reply(*connection, limits.set_icon_state_reply);
  // A failed reply does not undo the send: the request has left whole, so the outcome is still
  // IconStateSent.
  if (!reply) {
    sent.reply = IconStateSent::Reply::Failed;
  } else if (reply->has_value()) {
    sent.reply = IconStateSent::Reply::Received;
    sent.reply_bytes = (*reply)->size();
  }
  return sent;
}

DeviceResult<plist::Data> fetch_icon_png(ServiceConnection& connection, std::string_view icon_id,
                                         const base::Deadline& deadline) {
  auto reply = service_request(connection, get_icon_png_request(icon_id), deadline);
  if (!reply) return base::fail(std::move(reply.error()));
  plist::Value* png = reply->find("pngData");
  // A pngData entry of another type is treated like a missing one.
  if (png == nullptr || !png->is_data())
    return unexpected_response("missing pngData in icon response");
  // `png` points into `reply`, which is local, so the bytes can be moved out instead of copied.
  return std::move(*png->as_data());
}

DeviceResult<plist::Dict> fetch_icon_metrics(ServiceConnection& connection,
                                             const base::Deadline& deadline) {
  return service_request(connection, get_icon_metrics_request(), deadline);
}

}  // namespace vt::device
