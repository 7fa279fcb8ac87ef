/*
 * Two layouts are compared by how often each identity number occurs in them, and the differences
 * become a RestoreChoices. Saved items the phone lacks are marked as returned or left out;
 * identities new on the phone then either take over a left-out item that shares a replacement key
 * or are queued for packing. Packing comes last, because it works on the end of the saved layout
 * without the items that are still left out, and each replacement takes one off that list. A
 * Conflict ends the run when a surplus phone item can't be told apart or when something other than
 * an installed app finds no cell.
 */
#include "planning/restore_item_choice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "layout/arrangement.hpp"
#include "layout/icon_state.hpp"
#include "planning/item_walk.hpp"
#include "planning/page_packing.hpp"
#include "planning/remove_items.hpp"

namespace vt::planning {
namespace {

using plist::Dict;
using plist::Value;

// The largest size_t, which no index into these vectors reaches, so it can't be mistaken for a
// position.
constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

constexpr std::string_view kCannotTellApart =
    "This snapshot can't be restored: an item on your iPhone now appears twice or has no "
    "identifier, so Vellumtide can't safely tell it apart.";

// A missing key, a value that is not a string and an empty string all give null, so no key is ever
// built from an empty part.
const plist::String* nonempty_string(const Dict& dict, std::string_view key) {
  const Value* value = dict.find(key);
  const plist::String* text = value ? value->as_string() : nullptr;
  return text != nullptr && !text->empty() ? text : nullptr;
}

std::uint64_t grid_side(const nlohmann::json& metrics, std::string_view key,
                        std::int64_t fallback) {
  // std::min needs both sides in one type, so the metric is converted to uint64_t before the
  // comparison. The cap holds for the fallback too: 7 stays 7, 4294967296 becomes 64.
  return std::min<std::uint64_t>(layout::metric_or_default(metrics, key, fallback), kMaxGridSide);
}

// Adds nothing unless both the app and the widget are named, since a key with a blank part would
// match unrelated widgets. The size belongs to the key, so widget:medium:p:k does not match
// widget:small:p:k.
void add_widget_match_key(IdentitySet& keys, const std::string& grid_size, const Dict& element) {
  const plist::String* app = nonempty_string(element, "containerBundleIdentifier");
  const plist::String* widget = nonempty_string(element, "widgetIdentifier");
  if (app != nullptr && widget != nullptr) {
    keys.insert(fmt::format("widget:{}:{}:{}", grid_size, *app, *widget));
  }
}

// The position of the first item of each identity number, in layout order; kNowhere for a
// number no item carries.
std::vector<std::size_t> first_positions(const LeafItems<const Value>& items,
                                         std::size_t identities) {
  std::vector<std::size_t> first(identities, kNowhere);
  // Going backwards lets the earliest position be written last and win: for ids 0 1 0, the entry
  // for 0 is first 2 and then 0. Every id must be below `identities`.
  for (std::size_t i = items.size(); i-- > 0;) first[items.ids[i]] = i;
  return first;
}

// A web clip that carries no address at all comes back as saved.
bool is_bare_web_clip(const Dict& item, layout::ElementKind kind) {
  // Only the presence of the keys counts. A clip with an empty webClipURL is not bare, although it
  // gets no replacement key either.
  return kind == layout::ElementKind::WebClip && !item.contains("webClipURL") &&
         !item.contains("webClipIdentifier");
}

// The left-out saved items by replacement key, in layout order, so that each new item
// finds the first one it may replace without walking the saved layout again.
class ReplaceableItems {
 public:
  ReplaceableItems(const LeafItems<const Value>& saved, const std::vector<bool>& left_out) {
    // Visiting positions in ascending order leaves the entries under each key sorted by position,
    // which find relies on. A stack is filed under each of its keys, so it can stand in several
    // lists.
    for (std::size_t position = 0; position < saved.size(); ++position) {
      const std::uint32_t id = saved.ids[position];
      if (!left_out[id]) continue;
      for (const std::string& key : replacement_keys(saved.dict(position), saved.kinds[position])) {
        by_key_[key].entries.push_back({position, id});
      }
    }
  }

  // The identity of the first left-out item, in layout order, that shares a key and
  // whose identity is not replaced yet.
  std::optional<std::uint32_t> find(const IdentitySet& keys, const std::vector<bool>& replaced) {
    // Points into one of the candidate lists. Only the `next` counters change during the search,
    // so the pointer stays valid until the id is copied out.
    const Entry* best = nullptr;
    for (const std::string& key : keys) {
      const auto found = by_key_.find(key);
      if (found == by_key_.end()) continue;
      Candidates& candidates = found->second;
      // An identity once replaced stays replaced, so the skipped entries never count again.
      while (candidates.next < candidates.entries.size() &&
             replaced[candidates.entries[candidates.next].id]) {
        ++candidates.next;
      }
      if (candidates.next == candidates.entries.size()) continue;
      const Entry& entry = candidates.entries[candidates.next];
      // Each list is sorted, so only its first open entry can be the earliest for that key, and
      // the smallest of these wins: with open entries at positions 5 and 2, the item at 2 is
      // returned.
      if (best == nullptr || entry.position < best->position) best = &entry;
    }
    return best ? std::optional<std::uint32_t>(best->id) : std::nullopt;
  }

 private:
  struct Entry {
    std::size_t position;
    std::uint32_t id;
  };
  // The entries before `next` belong to replaced identities. `next` only moves forward, so all
  // searches together skip each entry at most once; this holds only if the caller passes a
  // `replaced` vector whose flags are never cleared.
  struct Candidates {
    std::vector<Entry> entries;
    std::size_t next = 0;
  };
  std::map<std::string, Candidates, std::less<>> by_key_;
};

// The outcome of one packing pass. `placed` keeps the packing order, and `unplaced` counts only
// items that found no cell and are not installed apps, so any count above zero makes the caller
// repack or refuse.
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
  // Without this test, containers - 1 would wrap around to a huge size for an empty layout.
  if (working.containers > 0) {
    pages.assign(working.containers - 1, plist::Array{});
    pages.push_back(working.last);
  }
  AddedPlacement placement;
  for (const Dict* item : items) {
    // A miss does not end the loop: the later items are still tried, and every miss that can't go
    // to the library is counted for the message.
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
  // `metrics` is a reference and needs something to refer to when there is no "metrics" member;
  // this null value leads to the fallbacks.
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
  return replacement_keys(item, layout::classify_element(item));
}

// A set drops repeats, so a stack holding the same widget twice gives one key for it. For a small
// stack of q:j and p:k the keys are widget:small:q:j and widget:small:p:k. An item with no keys
// can't replace anything or be replaced.
IdentitySet replacement_keys(const Dict& item, layout::ElementKind kind) {
  IdentitySet keys;
  switch (kind) {
    case layout::ElementKind::WebClip:
      if (const plist::String* url = nonempty_string(item, "webClipURL"))
        keys.insert("url:" + url->str());
      break;
    case layout::ElementKind::Widget: {
      const plist::String* size = nonempty_string(item, "gridSize");
      const std::string grid_size = size ? size->str() : std::string();
      add_widget_match_key(keys, grid_size, item);
      const Value* elements = item.find("elements");
      if (const plist::Array* list = elements ? elements->as_array() : nullptr) {
        for (const Value& element : *list) {
          // Elements are keyed with the size of the stack, not one of their own, so a stack can
          // match a single widget of the same size.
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
  const plist::String* text = bundle ? bundle->as_string() : nullptr;
  // A bundleIdentifier that is a string is used even when it is empty; the identity stands in only
  // when the key is missing or holds another type.
  return installed.contains(text ? std::string_view(*text) : layout::element_identity_view(item));
}

base::Result<RestoreChoices> choose_restore_items(std::span<const Value> saved,
                                                  std::span<const Value> phone,
                                                  const IdentitySet& installed,
                                                  const GridMetrics& grid) {
  RestoreWalk walk(saved, phone);
  return choose_restore_items(walk, installed, grid);
}

base::Result<RestoreChoices> choose_restore_items(const RestoreWalk& walk,
                                                  const IdentitySet& installed,
                                                  const GridMetrics& grid) {
  const IdentityNumbers& numbers = walk.numbers;
  const LeafItems<const Value>& saved_items = walk.saved;
  const LeafItems<const Value>& phone_items = walk.phone;
  const std::size_t identities = numbers.size();
  const std::vector<std::uint32_t> saved_counts = count_numbers(saved_items.ids, identities);
  const std::vector<std::uint32_t> phone_counts = count_numbers(phone_items.ids, identities);
  std::vector<std::uint32_t> gone;
  std::vector<std::uint32_t> new_ids;
  // Only counts matter here, not places: an item that merely moved is in neither list. Saved a a b
  // against phone a b puts just a in `gone`.
  for (std::uint32_t id = 0; id < identities; ++id) {
    if (saved_counts[id] > phone_counts[id]) gone.push_back(id);
    if (phone_counts[id] > saved_counts[id]) new_ids.push_back(id);
  }

  RestoreChoices choices;
  // Saved more often than on the phone: back from the App Library, or gone. One that is
  // still on the phone (the snapshot merely had it more often) is neither; the target
  // builder refuses such a restore.
  const std::vector<std::size_t> first_saved = first_positions(saved_items, identities);
  std::vector<bool> is_left_out(identities, false);
  for (const std::uint32_t id : numbers.in_text_order(std::move(gone))) {
    const std::string_view text = numbers.text_of(id);
    // An identity in `gone` was saved at least once, so this is a real position and never
    // kNowhere.
    const std::size_t first = first_saved[id];
    if (installed.contains(text) ||
        is_bare_web_clip(saved_items.dict(first), saved_items.kinds[first])) {
      choices.returned.emplace_hint(choices.returned.end(), text);
    } else if (phone_counts[id] == 0) {
      choices.left_out.emplace_hint(choices.left_out.end(), text);
      is_left_out[id] = true;
    }
  }

  std::vector<bool> is_new(identities, false);
  for (const std::uint32_t id : new_ids) {
    // A surplus is workable only if the saved layout has none of that identity. With one a saved
    // and two on the phone, nothing tells which of the two is new.
    if (numbers.text_of(id).empty() || saved_counts[id] != 0) {
      return base::fail(base::ErrorCode::Conflict, kCannotTellApart);
    }
    is_new[id] = true;
  }

  ReplaceableItems replaceable(saved_items, is_left_out);
  std::vector<bool> is_replaced(identities, false);
  std::vector<const Dict*> to_add;
  // Phone order decides who gets an old place. If n2 in the dock and n1 on a page both share the
  // address of the left-out clip, n2 replaces it and n1 is queued as an addition.
  for (std::size_t i = 0; i < phone_items.size(); ++i) {
    const std::uint32_t id = phone_items.ids[i];
    if (!is_new[id]) continue;
    is_new[id] = false;  // only its first item counts
    const Dict& dict = phone_items.dict(i);
    if (const auto old_id =
            replaceable.find(replacement_keys(dict, phone_items.kinds[i]), is_replaced)) {
      is_replaced[*old_id] = true;
      const std::string_view old_text = numbers.text_of(*old_id);
      // The lookup can't miss, which matters because erasing end() is undefined: the identity was
      // put in left_out when it was flagged, and is_replaced keeps it from being found a second
      // time.
      choices.left_out.erase(choices.left_out.find(old_text));
      choices.replaced.emplace(old_text, numbers.text_of(id));
    } else {
      to_add.push_back(&dict);
    }
  }

  // Must follow the loop above: replaced items are no longer in left_out by now, so they stay in
  // the layout and keep their cells occupied.
  const RemovalTail working = remove_items_tail(walk.saved_lists, choices.left_out);
  AddedPlacement placement = place_added_items(working, grid, installed, to_add);
  // A first pass that only sent installed apps to the App Library is accepted as it is. Otherwise
  // packing starts again from the same `working`, which the first pass left untouched.
  if (placement.unplaced > 0) {
    // Everything but installed apps first: those can wait in the App Library.
    std::vector<const Dict*> reordered;
    reordered.reserve(to_add.size());
    // Two passes keep the phone order within each group. With one free cell, an installed app n
    // followed by a clip c becomes c, n, so c gets the cell and n goes to the App Library.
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
