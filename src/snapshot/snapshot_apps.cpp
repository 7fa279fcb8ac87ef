#include "snapshot/snapshot_apps.hpp"

#include <algorithm>

#include "base/json_member.hpp"
#include "base/unicode_case.hpp"
#include "snapshot/readers.hpp"

namespace vt::snapshot {

using nlohmann::json;

namespace {

std::set<std::string> placed_identities(const layout::IconState& lists) {
  std::set<std::string> placed;
  for (const plist::Value* item : layout::leaf_items_of_lists(lists))
    placed.insert(layout::element_identity(*item->as_dict()));
  return placed;
}

}  // namespace

std::string app_display_name(const json& record) {
  for (const char* key : {"CFBundleDisplayName", "CFBundleName", "CFBundleIdentifier"}) {
    const json* name = base::member(record, key);
    if (name != nullptr && name->is_string() && !name->get_ref<const std::string&>().empty())
      return name->get<std::string>();
  }
  return "App";
}

json app_summary_json(const json& record, const std::set<std::string>& placed) {
  const json* bundle_id = base::member(record, "CFBundleIdentifier");
  if (bundle_id == nullptr || !bundle_id->is_string()) return nullptr;
  const json* type = base::member(record, "ApplicationType");
  return {
      {"bundleId", *bundle_id},
      {"deletable", type != nullptr && *type == "User"},
      {"name", app_display_name(record)},
      {"offloaded", base::is_truthy(base::member(record, "IsPlaceholder")) ||
                        base::is_truthy(base::member(record, "IsDemotedApp"))},
      {"onHomeScreen", placed.contains(bundle_id->get_ref<const std::string&>())},
      {"type", type == nullptr ? json(nullptr) : *type},
  };
}

base::Result<std::vector<json>> list_snapshot_apps(std::string_view snapshot_dir) {
  const auto inventory = read_snapshot_inventory(snapshot_dir);
  if (!inventory) return base::fail(std::move(inventory.error()));
  if (!*inventory)
    return base::fail(base::ErrorCode::Conflict, "This snapshot has no app inventory");
  const auto layout = load_snapshot_layout(snapshot_dir);
  if (!layout) return base::fail(std::move(layout.error()));
  const std::set<std::string> placed = placed_identities(layout->lists);

  struct Keyed {
    std::string key;
    json summary;
  };
  std::vector<Keyed> keyed;
  const json* apps = base::member(**inventory, "apps");
  if (apps != nullptr && apps->is_array()) {
    for (const json& record : *apps) {
      json summary = app_summary_json(record, placed);
      if (summary.is_null()) continue;
      std::string key = base::to_lower_case(summary["name"].get_ref<const std::string&>());
      keyed.push_back({std::move(key), std::move(summary)});
    }
  }
  std::ranges::stable_sort(keyed, {}, &Keyed::key);

  std::vector<json> summaries;
  summaries.reserve(keyed.size());
  for (auto& entry : keyed) summaries.push_back(std::move(entry.summary));
  return summaries;
}

}  // namespace vt::snapshot
