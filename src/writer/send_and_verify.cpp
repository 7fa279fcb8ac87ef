#include "writer/send_and_verify.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "device/discovery.hpp"
#include "device/lockdown.hpp"
#include "device/springboard.hpp"
#include "device/time_limits.hpp"
#include "layout/fingerprint.hpp"
#include "planning/layout_diff.hpp"
#include "snapshot/capture.hpp"

namespace vt::writer {
namespace {

using nlohmann::json;

constexpr int kReadBackAttempts = 5;
constexpr std::size_t kDifferencesKept = 50;

// How far a send got: nothing left the computer, part of the request may have, or all
// of it did (and `observation` says what came back).
enum class SendStatus { NotSent, Interrupted, Sent };

struct SendAttempt {
  SendStatus status = SendStatus::NotSent;
  base::AppError error;
  json observation;
};

SendAttempt not_sent(base::AppError error) {
  return {SendStatus::NotSent, std::move(error), {}};
}

SendAttempt send_request(const std::string& udid, const std::string& request) {
  const auto& limits = device::time_limits();
  const auto endpoint = device::find_usb_device(udid);
  if (!endpoint) return not_sent(endpoint.error());
  auto connection = device::connect_springboard_with_timeout(*endpoint, limits.springboard_connect);
  if (!connection) return not_sent(connection.error());

  const auto bytes = std::as_bytes(std::span(request));
  const auto written = connection->stream().write_all(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
      base::Deadline::after(limits.set_icon_state_send));
  if (!written) {
    return {SendStatus::Interrupted,
            device::map_device_error(device::from_io_error(written.error())),
            {}};
  }
  json observation = {{"sentBytes", request.size()}};
  const auto reply = device::receive_framed_reply(*connection, limits.set_icon_state_reply);
  observation["replyReceived"] = reply && reply->has_value();
  if (!reply) {
    observation["replyWait"] = "error";
  } else if (!reply->has_value()) {
    observation["replyWait"] = "TimeoutError";
  } else {
    observation["replyBytes"] = (*reply)->size();
  }
  return {SendStatus::Sent, {}, std::move(observation)};
}

// The layout as it went out, which differs from the approved one only when dates other
// than iconModDate were cut: the read-back is judged against it, and its fingerprint is
// the one the phone must show.
struct SentLayout {
  std::optional<plist::Value> cut;  // none when nothing needed cutting
  std::string fingerprint;
};

SentLayout sent_layout(const LayoutWrite& write) {
  if (!std::ranges::any_of(write.target, device::has_fractional_dates))
    return {std::nullopt, write.target_fingerprint};
  plist::Value cut(write.target);
  device::cut_dates_to_whole_seconds(cut);
  std::string fingerprint = layout::layout_digest_of_lists(*cut.as_array());
  return {std::move(cut), std::move(fingerprint)};
}

struct ReadBack {
  json observations = json::array();
  std::optional<snapshot::CaptureResult> last;
  std::string last_fingerprint;
};

ReadBack read_back(const std::string& udid, const std::string& expected) {
  ReadBack result;
  for (int attempt = 0; attempt < kReadBackAttempts; ++attempt) {
    std::this_thread::sleep_for(device::time_limits().read_back_pause);
    auto post = snapshot::capture_snapshot(udid, fmt::format("post{}", attempt),
                                           snapshot::AppInventory::Skip);
    if (!post) {
      result.observations.push_back({{"attempt", attempt}, {"error", post.error().code}});
      continue;
    }
    std::string fingerprint = layout::layout_digest_of_lists(post->layout);
    result.observations.push_back(
        {{"attempt", attempt}, {"structural", fingerprint}, {"snapshot", post->snapshot_dir}});
    result.last = std::move(*post);
    result.last_fingerprint = std::move(fingerprint);
    if (result.last_fingerprint == expected) break;
  }
  return result;
}

}  // namespace

base::Result<json> send_and_verify(Journal& journal, const LayoutWrite& write) {
  std::optional<std::span<const std::string>> app_library;
  if (write.app_library) app_library = *write.app_library;
  auto request = device::build_set_icon_state_request(write.target, app_library);
  const SendAttempt send =
      request ? send_request(write.udid, *request)
              : not_sent(base::make_error(base::ErrorCode::Conflict, request.error()));
  switch (send.status) {
    case SendStatus::NotSent:
      append_journal_event_best_effort(journal, "failedBeforeWrite", {{"error", send.error.code}});
      return base::fail(
          base::make_error_owned(send.error.code, send.error.message + "; nothing was written"));
    case SendStatus::Interrupted:
      append_journal_event_best_effort(journal, "outcomeUnknown", {{"error", send.error.code}});
      return base::fail(base::make_error_owned(
          base::ErrorCode::OutcomeUnknown, "Write interrupted (" +
                                               std::string(base::error_code_text(send.error.code)) +
                                               "); reconcile by reading"));
    case SendStatus::Sent:
      append_journal_event_best_effort(journal, "verifying", {{"send", send.observation}});
      break;
  }

  const SentLayout sent = sent_layout(write);
  const std::string& expected = sent.fingerprint;
  ReadBack back = read_back(write.udid, expected);
  json result = {{"journal", journal_path_text(journal)},
                 {"send", send.observation},
                 {"observations", back.observations}};
  if (!back.last) {
    result["outcome"] = "outcomeUnknown";
    append_journal_event_best_effort(journal, "outcomeUnknown",
                                     {{"observations", std::move(back.observations)}});
    return result;
  }
  result["outcome"] = back.last_fingerprint == expected                     ? "verified"
                      : back.last_fingerprint == write.baseline_fingerprint ? "unchanged"
                                                                            : "mismatch";
  json differences =
      planning::diff_layouts(sent.cut ? *sent.cut->as_array() : write.target, back.last->layout);
  if (differences.size() > kDifferencesKept) {
    differences.erase(differences.begin() + kDifferencesKept, differences.end());
  }
  result["postSnapshot"] = back.last->snapshot_dir;
  result["differenceFromTarget"] = std::move(differences);
  append_journal_event_best_effort(journal, result["outcome"].get<std::string>(), result);
  return result;
}

}  // namespace vt::writer
