/*
 * Sends the target layout once, then judges the result by reading the phone. A send that never
 * began or broke off ends early with an error; a completed one goes on even if its reply failed or
 * came too late. The read-back then compares layout fingerprints, and the last successful capture
 * supplies the outcome, the differences and the snapshot folder. Journal writes along the way are
 * best effort, so their failure does not change the answer.
 */
#include "writer/send_and_verify.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <variant>

#include "device/springboard.hpp"
#include "device/time_limits.hpp"
#include "layout/fingerprint.hpp"
#include "planning/layout_diff.hpp"
#include "snapshot/capture.hpp"

namespace vt::writer {
namespace {

using nlohmann::json;

constexpr int kReadBackAttempts = 5;
// The cap covers the reply and the journal alike, since both get the same JSON: of 120 differences
// the first 50 stay.
constexpr std::size_t kDifferencesKept = 50;

// What the phone did with a whole request, for the journal and the result.
json observation_of(const device::IconStateSent& sent) {
  using Reply = device::IconStateSent::Reply;
  // "replyBytes" and "replyWait" exclude each other: the size appears only with a received reply,
  // the wait's result only without one.
  json observation = {{"sentBytes", sent.sent_bytes},
                      {"replyReceived", sent.reply == Reply::Received}};
  switch (sent.reply) {
    case Reply::Received:
      observation["replyBytes"] = sent.reply_bytes;
      break;
    case Reply::NoneInTime:
      observation["replyWait"] = "TimeoutError";
      break;
    case Reply::Failed:
      observation["replyWait"] = "error";
      break;
  }
  return observation;
}

// The layout as it went out, which differs from the approved one only when dates other
// than iconModDate were cut: the read-back is judged against it, and its fingerprint is
// the one the phone must show.
struct SentLayout {
  std::optional<plist::Value> cut;  // none when nothing needed cutting
  std::string fingerprint;
};

SentLayout sent_layout(const LayoutWrite& write) {
  // With no fractional date in the target there is nothing to cut, so the caller's fingerprint
  // still holds and no copy is made.
  if (!std::ranges::any_of(write.target, device::has_fractional_dates))
    return {std::nullopt, write.target_fingerprint};
  // The cut is made on a copy because the approved target must stay as it is; the fingerprint has
  // to be computed after the cut, or the phone's whole-second dates could not match it.
  plist::Value cut(write.target);
  device::cut_dates_to_whole_seconds(cut);
  std::string fingerprint = layout::layout_digest_of_lists(*cut.as_array());
  return {std::move(cut), std::move(fingerprint)};
}

// The two "last" fields are set together and describe the latest capture that succeeded. A later
// failure leaves them alone: if attempts 0 to 3 succeed and attempt 4 fails, attempt 3 decides the
// outcome.
struct ReadBack {
  json observations = json::array();
  std::optional<snapshot::CaptureResult> last;
  std::string last_fingerprint;
};

ReadBack read_back(const std::string& udid, const std::string& expected) {
  ReadBack result;
  for (int attempt = 0; attempt < kReadBackAttempts; ++attempt) {
    // The pause also precedes the first read, so the phone gets some time to apply the layout
    // before it is judged.
    std::this_thread::sleep_for(device::time_limits().read_back_pause);
    auto post = snapshot::capture_snapshot(udid, fmt::format("post{}", attempt),
                                           snapshot::AppInventory::Skip);
    if (!post) {
      result.observations.push_back({{"attempt", attempt}, {"error", post.error().code}});
      continue;
    }
    std::string fingerprint = layout::layout_digest_of_lists(post->layout);
    // The observation copies the fingerprint and the snapshot folder, so it must be built before
    // both sources are moved away below.
    result.observations.push_back(
        {{"attempt", attempt}, {"structural", fingerprint}, {"snapshot", post->snapshot_dir}});
    result.last = std::move(*post);
    result.last_fingerprint = std::move(fingerprint);
    // Only a match with the target ends the loop early; a read that still shows the old layout is
    // followed by another, up to the fifth.
    if (result.last_fingerprint == expected) break;
  }
  return result;
}

}  // namespace

base::Result<json> send_and_verify(Journal& journal, const LayoutWrite& write) {
  // The span only views the caller's list, which stays alive for the whole call; when the write
  // has no list, the optional stays empty.
  std::optional<std::span<const std::string>> app_library;
  if (write.app_library) app_library = *write.app_library;
  const device::IconStateSend send = device::send_icon_state(write.udid, write.target, app_library);
  if (const auto* not_sent = std::get_if<device::IconStateNotSent>(&send)) {
    const base::AppError& error = not_sent->error;
    append_journal_event_best_effort(journal, "failedBeforeWrite", {{"error", error.code}});
    return base::fail(base::make_error_owned(error.code, error.message + "; nothing was written"));
  }
  if (const auto* interrupted = std::get_if<device::IconStateInterrupted>(&send)) {
    // The step's own code goes into the journal and the message, while the returned code is
    // OutcomeUnknown whatever the cause, because part of the request may have left.
    const base::ErrorCode code = interrupted->error.code;
    append_journal_event_best_effort(journal, "outcomeUnknown", {{"error", code}});
    return base::fail(base::make_error_owned(
        base::ErrorCode::OutcomeUnknown,
        fmt::format("Write interrupted ({}); reconcile by reading", base::error_code_text(code))));
  }
  const json observation = observation_of(std::get<device::IconStateSent>(send));
  append_journal_event_best_effort(journal, "verifying", {{"send", observation}});

  const SentLayout sent = sent_layout(write);
  const std::string& expected = sent.fingerprint;
  ReadBack back = read_back(write.udid, expected);
  // The observations are copied here so that the branch below can move the originals into the
  // journal.
  json result = {{"journal", journal_path_text(journal)},
                 {"send", observation},
                 {"observations", back.observations}};
  if (!back.last) {
    result["outcome"] = "outcomeUnknown";
    append_journal_event_best_effort(journal, "outcomeUnknown",
                                     {{"observations", std::move(back.observations)}});
    return result;
  }
  // The target is compared first, so when target and baseline have the same fingerprint a matching
  // phone counts as "verified", not "unchanged".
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
  // The outcome doubles as the event's state. The event is a copy, so the "at" and "state" added
  // by the append do not show up in the returned result.
  append_journal_event_best_effort(journal, result["outcome"].get<std::string>(), result);
  return result;
}

}  // namespace vt::writer
