#include "device/springboard.hpp"

#include <cmath>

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

DeviceResult<std::string> exchange_framed_plist(ServiceConnection& connection,
                                                const plist::Dict& request,
                                                const base::Deadline& deadline) {
  auto xml = plist::write_xml(plist::Value(request));
  if (!xml) return device_fail(DeviceErrorKind::kIoOnPlist);
  if (auto sent = write_frame(connection.stream(), *xml, deadline); !sent) {
    return base::fail(std::move(sent.error()));
  }
  return read_frame(connection.stream(), deadline);
}

DeviceResult<std::optional<std::string>> receive_framed_reply(ServiceConnection& connection,
                                                              Duration limit) {
  const auto deadline = base::Deadline::after(limit);
  const auto no_reply = [](const DeviceError& error) {
    return error.kind == DeviceErrorKind::kOperationTimeout;
  };
  auto length = read_frame_length(connection.stream(), deadline);
  if (!length) {
    if (no_reply(length.error())) return std::optional<std::string>();
    return base::fail(std::move(length.error()));
  }
  auto body = read_bytes(connection.stream(), std::min(*length, kMaxFrameBytes), deadline);
  if (!body) {
    if (no_reply(body.error())) return std::optional<std::string>();
    return base::fail(std::move(body.error()));
  }
  return std::optional<std::string>(std::move(*body));
}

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

std::expected<std::string, std::string> build_set_icon_state_request(
    std::span<const plist::Value> containers,
    std::optional<std::span<const std::string>> app_library) {
  constexpr std::string_view kIncomplete = "Refusing to send an incomplete layout";
  if (containers.size() < 2) return base::fail(std::string(kIncomplete));
  for (const plist::Value& container : containers) {
    if (!container.is_array()) return base::fail(std::string(kIncomplete));
  }
  if (app_library) {
    const bool malformed =
        app_library->empty() ||
        std::ranges::any_of(*app_library, [](const std::string& id) { return id.empty(); });
    if (malformed)
      return base::fail(std::string("Refusing to send an empty or malformed App Library list"));
  }

  plist::Array lists(containers.begin(), containers.end());
  for (plist::Value& list : lists) cut_dates_to_whole_seconds(list);
  plist::Dict message;
  message.set("command", "setIconState");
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
  if (body.empty() || body.size() > kMaxFrameBytes) {
    return base::fail(std::string("Could not encode the layout"));
  }
  return frame_message(body);
}

DeviceResult<plist::Data> fetch_icon_png(ServiceConnection& connection, std::string_view icon_id,
                                         const base::Deadline& deadline) {
  auto reply = service_request(connection, get_icon_png_request(icon_id), deadline);
  if (!reply) return base::fail(std::move(reply.error()));
  plist::Value* png = reply->find("pngData");
  if (png == nullptr || !png->is_data())
    return unexpected_response("missing pngData in icon response");
  return std::move(*png->as_data());
}

DeviceResult<plist::Dict> fetch_icon_metrics(ServiceConnection& connection,
                                             const base::Deadline& deadline) {
  return service_request(connection, get_icon_metrics_request(), deadline);
}

}  // namespace vt::device
