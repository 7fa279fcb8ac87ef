#include "planning/target_checks.hpp"

#include <algorithm>

#include "layout/icon_state.hpp"
#include "planning/item_walk.hpp"
#include "snapshot/readers.hpp"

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

enum class Holders : std::uint8_t { Apps, AnyKind };

// Calls `visit` with the bundleIdentifier and displayIdentifier (each when a non-empty
// string) of every leaf item of kind app, or of every leaf item whatever its kind, until
// it answers false.
template <typename Visit>
void visit_bundle_ids(std::span<const Value> layout, Holders holders, Visit visit) {
  for (const Value* item : layout::leaf_items_of_lists(layout)) {
    const plist::Dict* element = item->as_dict();
    if (element == nullptr) continue;
    if (holders == Holders::Apps && layout::classify_element(*element) != layout::ElementKind::App) {
      continue;
    }
    for (const std::string_view key : {"bundleIdentifier", "displayIdentifier"}) {
      const Value* value = element->find(key);
      const plist::String* text = value != nullptr ? value->as_string() : nullptr;
      if (text != nullptr && !text->empty() && !visit(text->view())) return;
    }
  }
}

IdentitySet bundle_ids(std::span<const Value> layout, Holders holders) {
  IdentitySet ids;
  visit_bundle_ids(layout, holders, [&ids](std::string_view id) {
    ids.emplace(id);
    return true;
  });
  return ids;
}

// installed_app_ids as the reader meets the inventory's values. A later member of the same
// name replaces an earlier one, as it does in the tree: the last "apps" list counts, and
// a record's last ApplicationType and CFBundleIdentifier.
class InstalledAppIdsReader final : public base::JsonEvents {
 public:
  IdentitySet take() { return std::move(installed_); }

  bool begin_object() override { return open(Container::Object); }
  bool end_object() override { return close(); }
  bool begin_array() override { return open(Container::Array); }
  bool end_array() override { return close(); }
  bool string(std::string_view text) override { return scalar(Scalar::Text, text); }
  bool null() override { return scalar(Scalar::Null, {}); }
  bool other_scalar() override { return scalar(Scalar::Other, {}); }

  bool key(std::string_view name) override {
    if (depth_ == 1) {
      apps_key_ = name == "apps";
    } else if (depth_ == 3 && in_record_) {
      record_key_ = name == "ApplicationType"      ? RecordKey::Type
                    : name == "CFBundleIdentifier" ? RecordKey::Id
                                                   : RecordKey::Other;
    }
    return true;
  }

 private:
  enum class Scalar : std::uint8_t { Null, Text, Other };
  enum class Container : std::uint8_t { None, Object, Array };
  enum class RecordKey : std::uint8_t { Other, Type, Id };

  // A value begins at depth_: the inventory itself, a member of it, an entry of "apps",
  // or a member of a record. `text` is a text scalar's.
  void value(Container container, Scalar scalar, std::string_view text) {
    if (depth_ == 0) {
      top_is_object_ = container == Container::Object;
    } else if (depth_ == 1 && top_is_object_ && apps_key_) {
      installed_.clear();
      in_apps_ = container == Container::Array;
    } else if (depth_ == 2 && in_apps_ && container == Container::Object) {
      in_record_ = true;
      type_ok_ = true;
      id_.reset();
    } else if (depth_ == 3 && in_record_ && record_key_ == RecordKey::Type) {
      type_ok_ = scalar == Scalar::Null ||
                 (scalar == Scalar::Text && (text == "User" || text == "System"));
    } else if (depth_ == 3 && in_record_ && record_key_ == RecordKey::Id) {
      id_ = scalar == Scalar::Text ? std::optional<std::string>(text) : std::nullopt;
    }
  }

  bool scalar(Scalar kind, std::string_view text) {
    value(Container::None, kind, text);
    return true;
  }

  bool open(Container container) {
    value(container, Scalar::Other, {});
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 2 && in_record_) {
      if (type_ok_ && id_ && !id_->empty()) installed_.insert(std::move(*id_));
      in_record_ = false;
    } else if (depth_ == 1) {
      in_apps_ = false;
    }
    return true;
  }

  IdentitySet installed_;
  std::size_t depth_ = 0;  // containers open
  bool top_is_object_ = false;
  bool apps_key_ = false;  // the member being read at depth 1 is "apps"
  bool in_apps_ = false;
  bool in_record_ = false;
  RecordKey record_key_ = RecordKey::Other;
  bool type_ok_ = true;
  std::optional<std::string> id_;
};

// validate_pure_rearrangement with the current layout's items walked with `numbers`.
base::Status check_pure(const LeafItems<const Value>& current, IdentityNumbers& numbers,
                        std::span<const Value> target, const IdentitySet& may_leave,
                        const IdentitySet& may_add) {
  if (!is_complete_layout(target)) {
    return base::fail(base::ErrorCode::Conflict, "Target is not a complete Dock + pages layout");
  }
  // The target's counts with the staying current items taken off one by one: a current
  // item the target does not hold as often fails at once, and what is left over must be
  // in `may_add`.
  constexpr std::string_view kNotPure = "Target would add, drop or duplicate items";
  const LeafItems<const Value> target_items = walk_leaf_items(target, numbers);
  std::vector<std::uint32_t> surplus = count_numbers(target_items.ids, numbers.size());
  std::vector<bool> leaving(numbers.size(), false);
  for (const std::string& id : may_leave) {
    if (const std::optional<std::uint32_t> number = numbers.find(id)) leaving[*number] = true;
  }
  for (const std::uint32_t id : current.ids) {
    if (leaving[id]) continue;
    if (surplus[id] == 0) return base::fail(base::ErrorCode::Conflict, kNotPure);
    --surplus[id];
  }
  for (std::uint32_t id = 0; id < surplus.size(); ++id) {
    if (surplus[id] != 0 && !may_add.contains(numbers.text_of(id))) {
      return base::fail(base::ErrorCode::Conflict, kNotPure);
    }
  }
  return base::ok();
}

}  // namespace

base::Status validate_pure_rearrangement(std::span<const Value> current,
                                         std::span<const Value> target,
                                         const IdentitySet& may_leave, const IdentitySet& may_add) {
  IdentityNumbers numbers;
  const LeafItems<const Value> current_items = walk_leaf_items(current, numbers);
  return check_pure(current_items, numbers, target, may_leave, may_add);
}

base::Status validate_pure_rearrangement(RestoreWalk& walk, std::span<const Value> target,
                                         const IdentitySet& may_leave, const IdentitySet& may_add) {
  return check_pure(walk.phone, walk.numbers, target, may_leave, may_add);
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

base::Result<std::optional<IdentitySet>> read_installed_app_ids(std::string_view snapshot_dir) {
  InstalledAppIdsReader reader;
  const auto read = snapshot::read_snapshot_inventory(snapshot_dir, reader);
  if (!read) return base::fail(std::move(read.error()));
  if (!*read) return std::nullopt;
  return reader.take();
}

base::Status check_installed_apps_read(std::span<const Value> current,
                                       const IdentitySet& installed) {
  // Believable when it holds an app, and one the layout shows where it shows any: the walk
  // stops at the first shown app the read holds, and ends unbelieved when it finds none.
  bool believable = !installed.empty();
  if (believable) {
    visit_bundle_ids(current, Holders::Apps, [&](std::string_view id) {
      believable = installed.contains(id);
      return !believable;
    });
  }
  if (!believable) {
    return base::fail(base::ErrorCode::IncompleteRead, "Could not read the installed apps");
  }
  return base::ok();
}

base::Result<std::optional<std::vector<std::string>>> check_leaving_apps_installed(
    std::span<const Value> current, std::span<const Value> target,
    const std::optional<json>& inventory) {
  const IdentitySet target_apps = bundle_ids(target, Holders::Apps);
  std::vector<std::string> leaving;
  std::ranges::set_difference(bundle_ids(current, Holders::Apps), target_apps,
                              std::back_inserter(leaving));
  if (leaving.empty() && !inventory) return std::nullopt;

  const IdentitySet installed = inventory ? installed_app_ids(*inventory) : IdentitySet{};
  if (auto read = check_installed_apps_read(current, installed); !read)
    return base::fail(std::move(read.error()));
  for (const std::string& id : leaving) {
    if (!installed.contains(id)) {
      return base::fail(base::ErrorCode::AppNotInstalled,
                        "An app leaving the Home Screen is not installed");
    }
  }
  // An app that any element of the target holds stays off the list whatever that element
  // is classified as: the phone would show it on its page and in the App Library both.
  std::vector<std::string> library;
  std::ranges::set_difference(installed, bundle_ids(target, Holders::AnyKind),
                              std::back_inserter(library));
  if (library.empty()) return std::nullopt;
  return library;
}

base::Status check_returning_apps_installed(std::span<const Value> target,
                                            const IdentitySet& returned,
                                            const std::optional<json>& inventory) {
  if (returned.empty()) return base::ok();
  std::optional<IdentitySet> installed;  // read at the first app that comes back
  IdentityNumbers numbers;
  const LeafItems<const Value> items = walk_leaf_items(target, numbers);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items.kinds[i] != layout::ElementKind::App) continue;
    const std::string_view id = numbers.text_of(items.ids[i]);
    if (!returned.contains(id)) continue;
    if (!installed) installed = inventory ? installed_app_ids(*inventory) : IdentitySet{};
    if (!installed->contains(id)) {
      return base::fail(base::ErrorCode::RestoreRefused,
                        "An app returning to the Home Screen is not installed");
    }
  }
  return base::ok();
}

}  // namespace vt::planning
