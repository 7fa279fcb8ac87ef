/*
 * Builds the front end's app list by joining two files of one snapshot: the inventory says which
 * apps were installed, the icon state which identities are placed. list_snapshot_apps reads both,
 * collects the placed identities into a set, turns the usable records into summaries, sorts them
 * and writes them as JSON. The summaries point into the inventory tree instead of copying all of
 * it, so that tree has to stay alive until the writing is done.
 */
#include "snapshot/snapshot_apps.hpp"

#include <algorithm>
#include <optional>

#include "base/json_member.hpp"
#include "base/unicode_case.hpp"
#include "snapshot/readers.hpp"

namespace vt::snapshot {

using nlohmann::json;

std::string app_display_name(const json& record) {
  for (const char* key : {"CFBundleDisplayName", "CFBundleName", "CFBundleIdentifier"}) {
    const json* name = base::member(record, key);
    // An empty or non-string value is passed over like a missing one: a record with
    // CFBundleDisplayName "" and CFBundleName "a" is called "a".
    if (name != nullptr && name->is_string() && !name->get_ref<const std::string&>().empty())
      return name->get<std::string>();
  }
  return "App";
}

namespace {

std::set<std::string> placed_identities(const layout::IconState& lists) {
  std::set<std::string> placed;
  for (const plist::Value* item : layout::leaf_items_of_lists(lists))
    placed.insert(layout::element_identity(*item->as_dict()));
  return placed;
}

// What the app list shows of one inventory record.
struct AppSummary {
  std::string sort_key;  // the name in lower case
  // Points into the inventory record, as `type` does, and is valid only while that inventory
  // lives.
  const std::string* bundle_id;
  bool deletable;
  std::string name;
  bool offloaded;
  bool on_home_screen;
  const json* type;  // none when the record has no ApplicationType
};

// None for a record without a string CFBundleIdentifier.
std::optional<AppSummary> app_summary(const json& record, const std::set<std::string>& placed) {
  const json* bundle_id = base::member(record, "CFBundleIdentifier");
  if (bundle_id == nullptr || !bundle_id->is_string()) return std::nullopt;
  const std::string& id = bundle_id->get_ref<const std::string&>();
  const json* type = base::member(record, "ApplicationType");
  std::string name = app_display_name(record);
  // Braced initializers run in order, so the sort key is made from `name` before `name` is moved
  // from.
  return AppSummary{
      .sort_key = base::to_lower_case(name),
      .bundle_id = &id,
      .deletable = type != nullptr && *type == "User",
      .name = std::move(name),
      .offloaded = base::is_truthy(base::member(record, "IsPlaceholder")) ||
                   base::is_truthy(base::member(record, "IsDemotedApp")),
      .on_home_screen = placed.contains(id),
      .type = type,
  };
}

// {bundleId, deletable, name, offloaded, onHomeScreen, type}, keys in byte order.
void write_summary(base::JsonWriter& out, const AppSummary& app) {
  out.begin_object();
  out.key("bundleId");
  out.string(*app.bundle_id);
  out.key("deletable");
  out.boolean(app.deletable);
  out.key("name");
  out.string(app.name);
  out.key("offloaded");
  out.boolean(app.offloaded);
  out.key("onHomeScreen");
  out.boolean(app.on_home_screen);
  out.key("type");
  if (app.type == nullptr) {
    out.null();
  } else {
    out.value(*app.type);
  }
  out.end_object();
}

}  // namespace

base::Result<base::JsonText> list_snapshot_apps(std::string_view snapshot_dir) {
  const auto inventory = read_snapshot_inventory(snapshot_dir);
  if (!inventory) return base::fail(std::move(inventory.error()));
  if (!*inventory)
    return base::fail(base::ErrorCode::Conflict, "This snapshot has no app inventory");
  // Read after the inventory, so when both files are damaged the inventory's error is the one
  // reported.
  const auto layout = load_snapshot_layout(snapshot_dir);
  if (!layout) return base::fail(std::move(layout.error()));
  const std::set<std::string> placed = placed_identities(layout->lists);

  std::vector<AppSummary> apps;
  const json* records = base::member(**inventory, "apps");
  // An inventory without an "apps" array gives an empty list, not an error.
  if (records != nullptr && records->is_array()) {
    for (const json& record : *records) {
      if (auto app = app_summary(record, placed)) apps.push_back(std::move(*app));
    }
  }
  std::ranges::stable_sort(apps, {}, &AppSummary::sort_key);

  base::JsonWriter out;
  out.begin_array();
  for (const AppSummary& app : apps) write_summary(out, app);
  out.end_array();
  return out.take();
}

}  // namespace vt::snapshot
