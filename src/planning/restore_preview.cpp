/*
 * Turns two snapshot directories into a restore plan, a preview of its effect and a report of the
 * kinds of change. plan_restore loads both, makes sure they belong to one device and that the
 * installed apps are known, then chooses the items, builds the target layout and has it pass two
 * checks before any result is filled. A Conflict from those later steps leaves through
 * map_restore_conflict as a restore error. One table of change kinds drives the report, whether it
 * is made from the names in a result or from the identities in a plan's choices.
 */
#include "planning/restore_preview.hpp"

#include <optional>
#include <utility>

#include "base/open_table.hpp"
#include "layout/fingerprint.hpp"
#include "layout/icon_state.hpp"
#include "layout/summary.hpp"
#include "planning/apply_preview.hpp"
#include "planning/item_walk.hpp"
#include "planning/layout_diff.hpp"
#include "planning/restore_item_choice.hpp"
#include "planning/restore_target.hpp"
#include "planning/target_checks.hpp"
#include "snapshot/readers.hpp"

namespace vt::planning {
namespace {

using nlohmann::json;
using plist::Dict;
using plist::Value;

// map_restore_conflict cuts this prefix off and puts the text below in its place. If the message
// were reworded where it is raised but still began with "Items differ", the error code would stay
// the same and the technical text would remain in the message.
constexpr std::string_view kItemsDiffer = "Items differ between baseline and current layout";
constexpr std::string_view kItemsDifferForUser =
    "This snapshot can't be restored exactly because the apps on your Home Screen changed "
    "since it was saved";

// The kinds of restore change in the order the report lists them: the items each one
// concerns, by name in a preview and by identity in a plan's choices, and whether it is
// untested on real phones.
struct ChangeKind {
  std::string_view name;
  // A pointer to member, read as result.*kind.names. The choices need a function instead, because
  // there the items sit in sets, a list and pairs that must first become a list of strings.
  std::vector<std::string> RestorePlanResult::*names;
  std::vector<std::string> (*identities)(const RestoreChoices&);
  bool experimental;
};

std::vector<std::string> listed(const IdentitySet& identities) {
  return {identities.begin(), identities.end()};
}

// A replaced item is named by the phone item that takes its place.
std::vector<std::string> replacing(const RestoreChoices& choices) {
  std::vector<std::string> phone_ids;
  for (const auto& [saved_id, phone_id] : choices.replaced) phone_ids.push_back(phone_id);
  return phone_ids;
}

// The row order is also the order of the names in `experimental`. Lambdas without captures convert
// to the plain function pointers that ChangeKind holds, and a row added here shows up in both
// kinds of report.
constexpr ChangeKind kChangeKinds[] = {
    {"returnToHomeScreen", &RestorePlanResult::returned_names,
     [](const RestoreChoices& c) { return listed(c.returned); }, false},
    {"leaveOutGone", &RestorePlanResult::left_out_names,
     [](const RestoreChoices& c) { return listed(c.left_out); }, false},
    {"keepNewAtEnd", &RestorePlanResult::added_names,
     [](const RestoreChoices& c) { return c.added; }, true},
    {"replaceWebClip", &RestorePlanResult::replaced_names, replacing, true},
    {"newAppsToLibrary", &RestorePlanResult::to_library_names,
     [](const RestoreChoices& c) { return listed(c.to_library); }, true},
};

// The report of the items `items_of` gives each kind of change.
template <typename ItemsOf>
layout::ArrangementReport report_of(const ItemsOf& items_of) {
  layout::ArrangementReport report;
  for (const ChangeKind& kind : kChangeKinds) {
    std::vector<std::string> items = items_of(kind);
    // A kind without items is skipped altogether, so it can't mark a restore as experimental
    // either.
    if (items.empty()) continue;
    report.changes.emplace(kind.name, std::move(items));
    if (kind.experimental) report.experimental.emplace_back(kind.name);
  }
  return report;
}

const plist::String* nonempty_display_name(const Dict& item) {
  const Value* name = item.find("displayName");
  const plist::String* text = name ? name->as_string() : nullptr;
  return text != nullptr && !text->empty() ? text : nullptr;
}

// `item` may be null. The raw identity is shown only when it is an installed app's; for everything
// else without a name the general phrase is used.
std::string display_name_of(const Dict* item, const IdentitySet& installed,
                            std::string_view identity) {
  if (item != nullptr) {
    if (const plist::String* name = nonempty_display_name(*item)) return name->str();
  }
  return installed.contains(identity) ? std::string(identity) : "A Home Screen shortcut";
}

// Widgets are settled before the name is read, so one with a displayName is still called "A
// widget", or "A Smart Stack" when it has an elements key, even an empty one. Only an app without
// a name shows its identity.
std::string label_of(const Dict* item, std::string_view identity) {
  if (item == nullptr) return "An item";
  const layout::ElementKind kind = layout::classify_element(*item);
  if (kind == layout::ElementKind::Widget) {
    return item->contains("elements") ? "A Smart Stack" : "A widget";
  }
  if (const plist::String* name = nonempty_display_name(*item)) return name->str();
  if (kind != layout::ElementKind::App) return "A Home Screen shortcut";
  return std::string(identity);
}

// The first leaf item, in layout order, of each of some identities.
class FirstItems {
 public:
  // Registers the wanted numbers first, then goes through the items backwards so that the earliest
  // one is written last and stays. An identity that has no number is skipped, and find returns
  // null for it.
  FirstItems(const LeafItems<const Value>& items, const IdentityNumbers& numbers,
             const IdentitySet& wanted) {
    for (const std::string& id : wanted) {
      if (const std::optional<std::uint32_t> number = numbers.find(id)) first_.try_emplace(*number);
    }
    for (std::size_t i = items.size(); i-- > 0;) {
      if (const Dict** first = first_.find(items.ids[i])) *first = &items.dict(i);
    }
  }

  // `numbers` must be the numbering the table was built with, since its numbers are the keys.
  const Dict* find(const IdentityNumbers& numbers, std::string_view identity) const {
    const std::optional<std::uint32_t> number = numbers.find(identity);
    const Dict* const* found = number ? first_.find(*number) : nullptr;
    return found ? *found : nullptr;
  }

 private:
  base::OpenTable<std::uint32_t, const Dict*> first_;
};

// The first item of `identity` in a layout not walked yet.
const Dict* first_item(std::span<const Value> layout, std::string_view identity) {
  // Numbers and walks the entire layout for one identity. name_items avoids repeating that by
  // looking up many identities in one FirstItems.
  IdentityNumbers numbers;
  const LeafItems<const Value> items = walk_leaf_items(layout, numbers);
  return FirstItems(items, numbers, IdentitySet{std::string(identity)}).find(numbers, identity);
}

// Returned and left-out items are looked up in the saved layout, as the phone may no longer have
// them; all others are looked up in the phone's. Names are added in the order of the choices, one
// for each, so a name and its identity share the same index.
void name_items(RestorePlanResult& result, const RestoreChoices& choices, const RestoreWalk& walk,
                const IdentitySet& installed) {
  const IdentityNumbers& numbers = walk.numbers;
  // Both groups go into one set, so the saved items are walked once and not once per group.
  IdentitySet saved_ids = choices.returned;
  saved_ids.insert(choices.left_out.begin(), choices.left_out.end());
  const FirstItems in_saved(walk.saved, numbers, saved_ids);
  for (const std::string& id : choices.returned) {
    result.returned_names.push_back(display_name_of(in_saved.find(numbers, id), installed, id));
  }
  for (const std::string& id : choices.left_out) {
    result.left_out_names.push_back(display_name_of(in_saved.find(numbers, id), installed, id));
  }

  IdentitySet phone_ids = choices.to_library;
  phone_ids.insert(choices.added.begin(), choices.added.end());
  for (const auto& [saved_id, phone_id] : choices.replaced) phone_ids.insert(phone_id);
  const FirstItems in_current(walk.phone, numbers, phone_ids);
  for (const std::string& id : choices.added) {
    result.added_names.push_back(label_of(in_current.find(numbers, id), id));
  }
  for (const auto& [saved_id, phone_id] : choices.replaced) {
    result.replaced_names.push_back(label_of(in_current.find(numbers, phone_id), phone_id));
  }
  for (const std::string& id : choices.to_library) {
    result.to_library_names.push_back(label_of(in_current.find(numbers, id), id));
  }
}

}  // namespace

base::Result<RestorePlanResult> plan_restore(std::string_view saved_dir,
                                             std::string_view fresh_dir) {
  auto saved = snapshot::load_snapshot_layout(saved_dir);
  if (!saved) return base::fail(std::move(saved.error()));
  auto current = snapshot::load_snapshot_layout(fresh_dir);
  if (!current) return base::fail(std::move(current.error()));
  auto device_ref = snapshot_device_ref(saved->meta);
  if (!device_ref) return base::fail(std::move(device_ref.error()));
  auto current_ref = snapshot_device_ref(current->meta);
  if (!current_ref) return base::fail(std::move(current_ref.error()));
  // Checked before any comparison of items, which would mean nothing between two phones.
  if (*device_ref != *current_ref) {
    return base::fail(base::ErrorCode::RestoreRefused, "Snapshots are from different devices");
  }
  // The same installed set as the commit's check of the apps leaving the Home Screen,
  // so the preview never plans what the commit would refuse.
  auto read_installed = read_installed_app_ids(fresh_dir);
  if (!read_installed) return base::fail(std::move(read_installed.error()));
  // There are two layers: the outer result reports a failed read, handled above, and an empty
  // inner value means the snapshot holds no app inventory. An empty set would make every missing
  // app look gone for good, so the plan is refused.
  if (!*read_installed) {
    return base::fail(base::ErrorCode::RestoreRefused,
                      "Current snapshot has no app inventory; cannot check which apps are "
                      "installed");
  }
  const IdentitySet installed = std::move(**read_installed);
  if (auto read = check_installed_apps_read(current->lists, installed); !read)
    return base::fail(std::move(read.error()));
  // The phone's grid now, not the one it had when the snapshot was saved.
  const GridMetrics grid = read_grid_metrics(current->meta);

  // The choice, the target builder, both checks and the naming share this walk, so an identity has
  // the same number in all of them.
  RestoreWalk walk(saved->lists, current->lists);
  auto choices = choose_restore_items(walk, installed, grid);
  if (!choices) return base::fail(map_restore_conflict(std::move(choices.error())));
  auto target = build_restore_target(walk, *choices, grid);
  if (!target) return base::fail(map_restore_conflict(std::move(target.error())));
  if (auto reproduced = check_target_reproduces_saved(walk, *target, *choices); !reproduced) {
    return base::fail(map_restore_conflict(std::move(reproduced.error())));
  }
  if (auto pure =
          validate_pure_rearrangement(walk, *target, choices->to_library, choices->returned);
      !pure) {
    return base::fail(map_restore_conflict(std::move(pure.error())));
  }

  RestorePlanResult result;
  // Must come before the plan is put together, because that moves the choices away.
  name_items(result, *choices, walk, installed);
  // Moves out of device_ref and choices, so nothing below may read them. The current lists and the
  // target are still needed for the layouts and the diff.
  result.plan =
      Plan{std::move(*device_ref), std::string(fresh_dir),
           layout::layout_digest_of_lists(current->lists), layout::layout_digest_of_lists(*target),
           RestorePart{std::string(saved_dir), std::move(*choices), grid}};
  // The layouts become text once, here; restore_preview_json later passes that text on as raw JSON
  // without parsing it.
  base::JsonWriter layouts;
  layouts.begin_object();
  layouts.key("current");
  layouts.raw(layout::dock_and_pages(current->lists).text);
  layouts.key("target");
  layouts.raw(layout::dock_and_pages(*target).text);
  layouts.end_object();
  result.layouts = layouts.take();
  result.preview = diff_layouts(current->lists, *target);
  return result;
}

// Errors other than Conflict pass through unchanged. A Conflict becomes RestoreItemsDiffer when
// its message starts with "Items differ"; any other, such as the one about full pages, keeps its
// text and becomes RestoreRefused.
base::AppError map_restore_conflict(base::AppError error) {
  if (error.code != base::ErrorCode::Conflict) return error;
  if (!error.message.starts_with("Items differ"))
    return base::make_error_owned(base::ErrorCode::RestoreRefused, std::move(error.message));
  // A view into error.message, which must stay alive until the rest is appended. The loop removes
  // the prefix however often it is repeated, and what follows it, say ": b", is kept after the new
  // wording.
  std::string_view rest = error.message;
  while (rest.starts_with(kItemsDiffer)) rest.remove_prefix(kItemsDiffer.size());
  std::string message(kItemsDifferForUser);
  message += rest;
  return base::make_error_owned(base::ErrorCode::RestoreItemsDiffer, std::move(message));
}

std::string item_display_name(std::span<const Value> layout, const IdentitySet& installed,
                              std::string_view identity) {
  return display_name_of(first_item(layout, identity), installed, identity);
}

// An identity the layout doesn't hold gives "An item", whereas item_display_name falls back to the
// identity or the shortcut phrase.
std::string restore_item_label(std::span<const Value> layout, std::string_view identity) {
  return label_of(first_item(layout, identity), identity);
}

layout::ArrangementReport restore_report(const RestorePlanResult& result) {
  return report_of([&](const ChangeKind& kind) { return result.*kind.names; });
}

// Lists identities where the overload above lists names. The kinds and the experimental marks
// agree between the two, because name_items writes exactly one name for each chosen item.
layout::ArrangementReport restore_report(const RestoreChoices& choices) {
  return report_of([&](const ChangeKind& kind) { return kind.identities(choices); });
}

// Written as text: the two layouts are the bulk of it.
base::JsonText restore_preview_json(const RestorePlanResult& result,
                                    const layout::ArrangementReport& report,
                                    std::string_view plan_token) {
  // Members are written in alphabetical order, the order nlohmann's default object type would
  // print, so a new one belongs at its sorted place. Each key must be followed by exactly one
  // value.
  base::JsonWriter out;
  const auto member = [&out](std::string_view key, const json& value) {
    out.key(key);
    out.value(value);
  };
  out.begin_object();
  member("addedAtEnd", result.added_names);
  out.key("baselineSnapshot");
  out.string(result.plan.baseline_snapshot);
  out.key("layouts");
  out.raw(result.layouts.text);
  member("leftOut", result.left_out_names);
  out.key("planToken");
  out.string(plan_token);
  member("preview", result.preview);
  member("replaced", result.replaced_names);
  member("report", layout::report_json(report));
  member("toLibrary", result.to_library_names);
  out.key("unchanged");
  // Depends on the diff between the current and the target layout alone; the choices are not
  // consulted.
  out.boolean(result.preview.empty());
  out.end_object();
  return out.take();
}

}  // namespace vt::planning
