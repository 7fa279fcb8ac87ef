#include "planning/target_checks.hpp"

#include <algorithm>

#include "layout/icon_state.hpp"
#include "planning/identity_counts.hpp"

namespace vt::planning {
namespace {

using nlohmann::json;
using plist::Value;

bool is_complete_layout(std::span<const Value> target) {
  return target.size() >= 2 &&
         std::ranges::all_of(target, [](const Value& container) { return container.is_array(); });
}

bool is_installed_record(const json& record) {
  if (!record.is_object()) return false;
  const auto type = record.find("ApplicationType");
  if (type != record.end() && !type->is_null() && *type != "User" && *type != "System") {
    return false;
  }
  const auto id = record.find("CFBundleIdentifier");
  return id != record.end() && id->is_string() && !id->get_ref<const std::string&>().empty();
}

void insert_if_text(IdentitySet& out, const Value* value) {
  const std::string* text = value ? value->as_string() : nullptr;
  if (text != nullptr && !text->empty()) out.insert(*text);
}

// The bundleIdentifier and displayIdentifier (each when a non-empty string) of every
// leaf item of kind app.
IdentitySet app_identifiers(std::span<const Value> layout) {
  IdentitySet ids;
  for (const Value* item : layout::leaf_items_of_lists(layout)) {
    const plist::Dict* dict = item->as_dict();
    if (dict == nullptr || layout::classify_element(*dict) != layout::ElementKind::App) continue;
    insert_if_text(ids, dict->find("bundleIdentifier"));
    insert_if_text(ids, dict->find("displayIdentifier"));
  }
  return ids;
}

}  // namespace

base::Status validate_pure_rearrangement(std::span<const Value> current,
                                         std::span<const Value> target,
                                         const IdentitySet& may_leave, const IdentitySet& may_add) {
  if (!is_complete_layout(target)) {
    return base::fail(base::ErrorCode::Conflict, "Target is not a complete Dock + pages layout");
  }
  // The target's counts with the staying current items taken off one by one: a current
  // item the target does not hold as often fails at once, and what is left over must be
  // in `may_add`.
  constexpr std::string_view kNotPure = "Target would add, drop or duplicate items";
  IdentityCounts surplus = count_layout_ids(target);
  const IdentityCounts leaving = lookup_table(may_leave);
  for (const Value* item : layout::leaf_items_of_lists(current)) {
    const std::string_view id = layout::element_identity_view(*item->as_dict());
    if (leaving.contains(id)) continue;
    std::uint64_t& left = surplus[id];
    if (left == 0) return base::fail(base::ErrorCode::Conflict, kNotPure);
    --left;
  }
  bool only_added = true;
  surplus.for_each(
      [&](std::string_view id, std::uint64_t) { only_added = only_added && may_add.contains(id); });
  if (!only_added) return base::fail(base::ErrorCode::Conflict, kNotPure);
  return base::ok();
}

IdentitySet installed_app_ids(const json& inventory) {
  IdentitySet installed;
  const auto apps = inventory.is_object() ? inventory.find("apps") : inventory.end();
  if (apps == inventory.end() || !apps->is_array()) return installed;
  for (const json& record : *apps) {
    if (is_installed_record(record)) {
      installed.insert(record["CFBundleIdentifier"].get<std::string>());
    }
  }
  return installed;
}

base::Result<std::optional<std::vector<std::string>>> check_leaving_apps_installed(
    std::span<const Value> current, std::span<const Value> target,
    const std::optional<json>& inventory) {
  const IdentitySet target_apps = app_identifiers(target);
  std::vector<std::string> leaving;
  std::ranges::set_difference(app_identifiers(current), target_apps, std::back_inserter(leaving));
  if (leaving.empty() && !inventory) return std::nullopt;

  const IdentitySet installed = inventory ? installed_app_ids(*inventory) : IdentitySet{};
  if (installed.empty())
    return base::fail(base::ErrorCode::Conflict, "Could not read the installed apps");
  for (const std::string& id : leaving) {
    if (!installed.contains(id)) {
      return base::fail(base::ErrorCode::Conflict,
                        "An app leaving the Home Screen is not installed");
    }
  }
  std::vector<std::string> library;
  std::ranges::set_difference(installed, target_apps, std::back_inserter(library));
  if (library.empty()) return std::nullopt;
  return library;
}

}  // namespace vt::planning
