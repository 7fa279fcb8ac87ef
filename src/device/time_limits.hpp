// The time limit of every device step. Each limit counts from the moment its step
// starts and covers its request and its reply. Tests shorten them with
// ScopedTimeLimits instead of waiting the real limits out.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace vt::device {

using Duration = std::chrono::steady_clock::duration;

struct TimeLimits {
  // Not limited by the phone's own protocol, but a service that accepts a connection
  // and never answers would otherwise keep the holder of the busy lock waiting.
  Duration usbmux_connect = std::chrono::seconds(30);
  Duration read_pair_record = std::chrono::seconds(30);

  Duration list_devices = std::chrono::seconds(30);
  Duration lockdown_connect = std::chrono::seconds(30);
  Duration start_session = std::chrono::seconds(30);
  Duration get_value = std::chrono::seconds(30);
  Duration cloud_configuration = std::chrono::seconds(30);
  Duration springboard_connect = std::chrono::seconds(30);
  Duration get_icon_state = std::chrono::seconds(30);
  Duration icon_metrics = std::chrono::seconds(30);
  Duration installed_apps = std::chrono::seconds(120);
  Duration icon_png = std::chrono::seconds(10);
  Duration set_icon_state_send = std::chrono::seconds(30);
  Duration set_icon_state_reply = std::chrono::seconds(5);
  // The wait before each read-back of a written layout, so the phone can apply it first.
  Duration read_back_pause = std::chrono::seconds(2);
  Duration uninstall_connect = std::chrono::seconds(30);
  Duration uninstall_request = std::chrono::seconds(180);
  Duration busy_lock_wait = std::chrono::seconds(120);
};

// The limits in force. Read them when a step starts.
const TimeLimits& time_limits();

// `base` with the limits an object names, each by its field name, in milliseconds
// ({"read_back_pause": 0}). An unknown name or a value that is not a count: HOST.
base::Result<TimeLimits> time_limits_from_json(const nlohmann::json& limits, TimeLimits base = {});

// Replaces the limits for its lifetime. Tests only, set up before any device work starts.
class ScopedTimeLimits {
 public:
  explicit ScopedTimeLimits(const TimeLimits& limits);
  ~ScopedTimeLimits();
  ScopedTimeLimits(const ScopedTimeLimits&) = delete;
  ScopedTimeLimits& operator=(const ScopedTimeLimits&) = delete;

 private:
  TimeLimits saved_;
};

}  // namespace vt::device
