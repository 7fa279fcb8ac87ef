#include "planning/restore_item_choice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <vector>

#include "layout/arrangement.hpp"
#include "layout/icon_state.hpp"
#include "planning/identity_counts.hpp"
#include "planning/page_packing.hpp"
#include "planning/remove_items.hpp"

namespace vt::planning {
namespace {

using plist::Dict;
using plist::Value;

constexpr std::string_view kCannotTellApart =
    "This snapshot can't be restored: an item on your iPhone now appears twice or has no "
    "identifier, so Vellumtide can't safely tell it apart.";

const std::string* nonempty_string(const Dict& dict, std::string_view key) {
  const Value* value = dict.find(key);
  const std::string* text = value ? value->as_string() : nullptr;
  return text != nullptr && !text->empty() ? text : nullptr;
}

std::uint64_t grid_side(const nlohmann::json& metrics, std::string_view key,
                        std::int64_t fallback) {
  return std::min<std::uint64_t>(layout::metric_or_default(metrics, key, fallback), kMaxGridSide);
}

void add_widget_match_key(IdentitySet& keys, const std::string& grid_size, const Dict& element) {
  const std::string* app = nonempty_string(element, "containerBundleIdentifier");
  const std::string* widget = nonempty_string(element, "widgetIdentifier");
  if (app != nullptr && widget != nullptr) {
    keys.insert(fmt::format("widget:{}:{}:{}", grid_size, *app, *widget));
  }
}

// The first item of each of the identities (a sorted list), in layout order.
std::vector<const Dict*> first_items(const IdentifiedItems& items,
                                     std::span<const std::string> ids) {
  std::vector<const Dict*> first(ids.size(), nullptr);
  const IdentityCounts wanted = lookup_table(ids);
  for (std::size_t i = 0; i < items.items.size(); ++i) {
    if (!wanted.contains(items.ids[i])) continue;
    const auto found = std::ranges::lower_bound(ids, items.ids[i], std::less<>{});
    if (found == ids.end() || *found != items.ids[i]) continue;
    const Dict*& slot = first[static_cast<std::size_t>(found - ids.begin())];
    if (slot == nullptr) slot = items.items[i]->as_dict();
  }
  return first;
}

// A web clip that carries no address at all comes back as saved.
bool is_bare_web_clip(const Dict& item) {
  return layout::classify_element(item) == layout::ElementKind::WebClip &&
         !item.contains("webClipURL") && !item.contains("webClipIdentifier");
}

// The left-out saved items by replacement key, in layout order, so that each new item
// finds the first one it may replace without walking the saved layout again.
class ReplaceableItems {
 public:
  ReplaceableItems(const IdentifiedItems& saved, const IdentitySet& left_out) {
    const IdentityCounts is_left_out = lookup_table(left_out);
    for (std::size_t position = 0; position < saved.items.size(); ++position) {
      const std::string_view id = saved.ids[position];
      if (!is_left_out.contains(id)) continue;
      for (const std::string& key : replacement_keys(*saved.items[position]->as_dict())) {
        by_key_[key].entries.push_back({position, id});
      }
    }
  }

  // The identity of the first left-out item, in layout order, that shares a key and
  // whose identity is not replaced yet.
  const std::string_view* find(const IdentitySet& keys, const RestoreChoices& choices) {
    const Entry* best = nullptr;
    for (const std::string& key : keys) {
      const auto found = by_key_.find(key);
      if (found == by_key_.end()) continue;
      Candidates& candidates = found->second;
      // An identity once replaced stays replaced, so the skipped entries never count again.
      while (candidates.next < candidates.entries.size() &&
             choices.replaced.contains(candidates.entries[candidates.next].id)) {
        ++candidates.next;
      }
      if (candidates.next == candidates.entries.size()) continue;
      const Entry& entry = candidates.entries[candidates.next];
      if (best == nullptr || entry.position < best->position) best = &entry;
    }
    return best ? &best->id : nullptr;
  }

 private:
  struct Entry {
    std::size_t position;
    std::string_view id;  // into the saved layout
  };
  struct Candidates {
    std::vector<Entry> entries;
    std::size_t next = 0;
  };
  std::map<std::string, Candidates, std::less<>> by_key_;
};

struct AddedPlacement {
  std::vector<std::string> placed;
  IdentitySet to_library;
  std::uint32_t unplaced = 0;
};

// Places the items one after another on a copy of the working layout, so each sees the
// pages the earlier ones filled. place_at_end reads only the number of containers and
// the last one, so the copy holds empty stand-ins for the others.
AddedPlacement place_added_items(const RemovalTail& working, const GridMetrics& grid,
                                 const IdentitySet& installed, std::span<const Dict* const> items) {
  layout::IconState pages;
  if (working.containers > 0) {
    pages.assign(working.containers - 1, plist::Array{});
    pages.push_back(working.last);
  }
  AddedPlacement placement;
  for (const Dict* item : items) {
    if (place_at_end(pages, *item, grid)) {
      placement.placed.push_back(layout::element_identity(*item));
    } else if (is_installed_app_item(installed, *item)) {
      placement.to_library.insert(layout::element_identity(*item));
    } else {
      ++placement.unplaced;
    }
  }
  return placement;
}

}  // namespace

GridMetrics read_grid_metrics(const nlohmann::json& meta) {
  static const nlohmann::json kNone;
  const auto found = meta.is_object() ? meta.find("metrics") : meta.end();
  const nlohmann::json& metrics = found != meta.end() ? *found : kNone;
  return GridMetrics{
      .rows = grid_side(metrics, "homeScreenIconRows", 6),
      .columns = grid_side(metrics, "homeScreenIconColumns", 4),
      .max_pages = static_cast<std::uint64_t>(
          layout::metric_or_default(metrics, "homeScreenIconMaxPages", 15)),
  };
}

IdentitySet replacement_keys(const Dict& item) {
  IdentitySet keys;
  switch (layout::classify_element(item)) {
    case layout::ElementKind::WebClip:
      if (const std::string* url = nonempty_string(item, "webClipURL")) keys.insert("url:" + *url);
      break;
    case layout::ElementKind::Widget: {
      const std::string* size = nonempty_string(item, "gridSize");
      const std::string grid_size = size ? *size : std::string();
      add_widget_match_key(keys, grid_size, item);
      const Value* elements = item.find("elements");
      if (const plist::Array* list = elements ? elements->as_array() : nullptr) {
        for (const Value& element : *list) {
          if (const Dict* dict = element.as_dict()) add_widget_match_key(keys, grid_size, *dict);
        }
      }
      break;
    }
    default:
      break;
  }
  return keys;
}

bool is_installed_app_item(const IdentitySet& installed, const Dict& item) {
  if (layout::classify_element(item) != layout::ElementKind::App) return false;
  const Value* bundle = item.find("bundleIdentifier");
  const std::string* text = bundle ? bundle->as_string() : nullptr;
  return installed.contains(text ? std::string_view(*text) : layout::element_identity_view(item));
}

base::Result<RestoreChoices> choose_restore_items(std::span<const Value> saved,
                                                  std::span<const Value> phone,
                                                  const IdentitySet& installed,
                                                  const GridMetrics& grid) {
  const IdentifiedItems saved_items = identified_leaf_items(saved);
  const IdentifiedItems phone_items = identified_leaf_items(phone);
  const IdentityCounts saved_counts = count_identities(saved_items.ids);
  const IdentityCounts phone_counts = count_identities(phone_items.ids);

  RestoreChoices choices;
  // Saved more often than on the phone: back from the App Library, or gone. One that is
  // still on the phone (the snapshot merely had it more often) is neither; the target
  // builder refuses such a restore.
  const std::vector<std::string> gone = collect_ids_in_excess(saved_counts, phone_counts);
  const std::vector<const Dict*> first_gone = first_items(saved_items, gone);
  for (std::size_t i = 0; i < gone.size(); ++i) {
    const std::string& id = gone[i];
    if (installed.contains(id) || is_bare_web_clip(*first_gone[i])) {
      choices.returned.insert(id);
    } else if (!phone_counts.contains(id)) {
      choices.left_out.insert(id);
    }
  }

  const std::vector<std::string> new_ids = collect_ids_in_excess(phone_counts, saved_counts);
  for (const std::string& id : new_ids) {
    if (id.empty() || saved_counts.contains(id)) {
      return base::fail(base::ErrorCode::Conflict, kCannotTellApart);
    }
  }

  ReplaceableItems replaceable(saved_items, choices.left_out);
  const IdentityCounts is_new = lookup_table(new_ids);
  IdentitySet seen;
  std::vector<const Dict*> to_add;
  for (std::size_t i = 0; i < phone_items.items.size(); ++i) {
    const Dict& dict = *phone_items.items[i]->as_dict();
    const std::string_view id = phone_items.ids[i];
    if (!is_new.contains(id) || !seen.emplace(id).second) {
      continue;
    }
    if (const std::string_view* old_id = replaceable.find(replacement_keys(dict), choices)) {
      choices.left_out.erase(choices.left_out.find(*old_id));
      choices.replaced.emplace(*old_id, id);
    } else {
      to_add.push_back(&dict);
    }
  }

  const RemovalTail working = remove_items_tail(saved, choices.left_out);
  AddedPlacement placement = place_added_items(working, grid, installed, to_add);
  if (placement.unplaced > 0) {
    // Everything but installed apps first: those can wait in the App Library.
    std::vector<const Dict*> reordered;
    reordered.reserve(to_add.size());
    for (const bool app_pass : {false, true}) {
      for (const Dict* item : to_add) {
        if (is_installed_app_item(installed, *item) == app_pass) reordered.push_back(item);
      }
    }
    placement = place_added_items(working, grid, installed, reordered);
    if (placement.unplaced > 0) {
      return base::fail(base::make_error_owned(
          base::ErrorCode::Conflict,
          fmt::format("This snapshot can't be restored: all Home Screen pages would be full, with "
                      "no room for {} web shortcut(s) or widget(s) added since it was saved. "
                      "Delete a few items on your iPhone, then try again.",
                      placement.unplaced)));
    }
  }
  choices.added = std::move(placement.placed);
  choices.to_library = std::move(placement.to_library);
  return choices;
}

}  // namespace vt::planning
