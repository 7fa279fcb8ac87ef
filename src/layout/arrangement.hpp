// The arrangement engine: the arrangement the user built in the editor, checked against
// the phone's current layout and grid metrics, becomes the target layout that would be
// written to the phone, with a report of every change by kind and of the edits that are
// blocked. It succeeds completely or stops at the first refusal; it is a pure,
// deterministic function of its three inputs, since the plan made from it is checked by
// running it again at commit time and comparing fingerprints.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "layout/arrangement_report.hpp"
#include "layout/icon_state.hpp"
#include "plist/value.hpp"

namespace vt::layout {

struct ArrangeResult {
  // The Dock, then target pages 1 to n.
  IconState target;
  // Nothing of the engine's is experimental; unknown change kinds are unvalidated.
  ArrangementReport report;
};

// `current`: the top-level lists of the phone's layout, the Dock first.
// `arrangement`: {pages, dock, removed} as the front end sends it.
// `metrics`: the phone's icon metrics; anything but an object means none.
// Refusals are CONFLICT or UNSUPPORTED with the message for the user.
base::Result<ArrangeResult> arrange_layout(std::span<const plist::Value> current,
                                           const nlohmann::json& arrangement,
                                           const nlohmann::json& metrics);

// A positive metric under `key`, else `fallback`: numbers (fractions cut toward zero,
// clamped to the signed 64-bit range) and decimal texts with an optional sign count;
// zero, negative, unparsable and missing values do not.
std::int64_t metric_or_default(const nlohmann::json& metrics, std::string_view key,
                               std::int64_t fallback);

// a × b, or the largest count when the product does not fit.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b);

// The grid limits the engine checks, from the metrics. Capacities are products of two
// metrics and saturate rather than wrap.
struct ArrangeLimits {
  std::uint64_t page_capacity = 0;         // grid cells of one page
  std::uint64_t dock_max = 0;              // entries of the Dock
  std::uint64_t folder_page_capacity = 0;  // items on one folder page
  std::uint64_t folder_max_pages = 0;      // pages of one folder
};

ArrangeLimits limits_from_metrics(const nlohmann::json& metrics);

// The key by which the engine compares an item across layouts: "leaf:" and the item's
// identifier (or the structural fingerprint of an item without one), or "folder:" and
// the sorted keys of all its children, so that a folder's key changes with the set of
// its children but not with their order.
std::string item_identity_key(const plist::Value& element);

// True when `kind` is not one of the engine's change kinds.
bool is_unknown_change_kind(std::string_view kind);

}  // namespace vt::layout
