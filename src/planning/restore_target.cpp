#include "planning/restore_target.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layout/fingerprint.hpp"
#include "planning/identity_counts.hpp"
#include "planning/page_packing.hpp"
#include "planning/remove_items.hpp"
#include "planning/restore_item_choice.hpp"

namespace vt::planning {
namespace {

using plist::Dict;
using plist::Value;

constexpr std::string_view kOnlyGoneLeftOut =
    "Only items no longer on the phone can be left out of a restore";
constexpr std::string_view kLeftOutAndReplaced = "A restore item is both left out and replaced";
constexpr std::string_view kReplacedMismatch = "A replaced web shortcut doesn't match the snapshot";
constexpr std::string_view kAddedInSnapshot =
    "An item placed at the end is already in the snapshot";
constexpr std::string_view kReplacementGone = "A replaced web shortcut is no longer on the phone";
constexpr std::string_view kWidgetResized =
    "A widget changed size since this snapshot was saved, so it can't go back where it was. "
    "Restore a newer snapshot, or change the widget back to its old size first.";
constexpr std::string_view kAddedGone = "An item placed at the end is no longer on the phone";
constexpr std::string_view kNoRoom =
    "There's no room on the Home Screen for the items added since this snapshot";
constexpr std::string_view kNotReproduced =
    "Restore target does not reproduce the baseline arrangement";

// The keys a kept app or web clip takes from the phone, in this order.
constexpr std::string_view kRefreshedKeys[] = {"bundleVersion", "iconModDate"};

bool is_widget_or_unknown(layout::ElementKind kind) {
  return kind == layout::ElementKind::Widget || kind == layout::ElementKind::Unknown;
}

bool is_widget_or_unknown(const Dict& item) {
  return is_widget_or_unknown(layout::classify_element(item));
}

// Only web clips and widgets have replacement keys.
bool may_have_replacement_keys(layout::ElementKind kind) {
  return kind == layout::ElementKind::WebClip || kind == layout::ElementKind::Widget;
}

// A phone item handed out as a saved item's partner, with its kind; no item for none.
struct Partner {
  const Value* item = nullptr;
  layout::ElementKind kind = layout::ElementKind::Unknown;
};

// The phone's leaf items, handed out as partners of saved items, each at most once.
class PhonePartners {
 public:
  explicit PhonePartners(IdentifiedItems phone)
      : items_(std::move(phone.items)),
        kinds_(std::move(phone.kinds)),
        used_(items_.size(), false) {
    by_identity_.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const std::string_view id = phone.ids[i];
      Pool& pool = by_identity_[id];
      pool.add(i);
      if (!may_have_replacement_keys(kinds_[i])) continue;
      for (const std::string& key : replacement_keys(*items_[i]->as_dict())) {
        pool.keyed = true;
        by_key_[{id, key}].add(i);
      }
    }
  }

  // The partner of each item, whose partner identity is `ids[i]`, or null. In layout
  // order each item first takes the first unused phone item that shares a replacement
  // key with it; then those still without one take the unused ones in order.
  std::vector<Partner> pair(std::span<Value* const> items, std::span<const std::string_view> ids) {
    std::vector<Partner> partners(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto pool = by_identity_.find(ids[i]);
      if (pool == by_identity_.end() || !pool->second.keyed) continue;
      std::optional<std::size_t> best;
      for (const std::string& key : replacement_keys(*items[i]->as_dict())) {
        const auto found = by_key_.find({ids[i], key});
        if (found == by_key_.end()) continue;
        const std::optional<std::size_t> member = first_unused(found->second);
        if (member && (!best || *member < *best)) best = member;
      }
      if (best) partners[i] = take(*best);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (partners[i].item == nullptr) partners[i] = take_next(ids[i]);
    }
    return partners;
  }

  // The first unused phone item of the identity, or none.
  Partner take_next(std::string_view id) {
    const auto found = by_identity_.find(id);
    if (found == by_identity_.end()) return {};
    const std::optional<std::size_t> member = first_unused(found->second);
    return member ? take(*member) : Partner{};
  }

 private:
  // Members in layout order; those before `next` are all used. The first is kept apart,
  // so that the pool of an identity only one item has allocates nothing.
  struct Pool {
    std::size_t size = 0;
    std::size_t first = 0;
    std::vector<std::size_t> more;
    std::size_t next = 0;
    bool keyed = false;  // some member has replacement keys

    void add(std::size_t member) {
      if (size++ == 0) {
        first = member;
      } else {
        more.push_back(member);
      }
    }
    std::size_t member(std::size_t position) const {
      return position == 0 ? first : more[position - 1];
    }
  };

  std::optional<std::size_t> first_unused(Pool& pool) const {
    while (pool.next < pool.size && used_[pool.member(pool.next)]) ++pool.next;
    if (pool.next == pool.size) return std::nullopt;
    return pool.member(pool.next);
  }

  Partner take(std::size_t member) {
    used_[member] = true;
    return {items_[member], kinds_[member]};
  }

  std::vector<const Value*> items_;
  std::vector<layout::ElementKind> kinds_;
  std::vector<bool> used_;
  // Keys view the phone layout's identity texts.
  std::unordered_map<std::string_view, Pool> by_identity_;
  std::map<std::pair<std::string_view, std::string>, Pool> by_key_;
};

std::vector<Value*> mutable_leaf_items(layout::IconState& lists) {
  std::vector<Value*> leaves;
  for (Value& list : lists) layout::collect_leaf_items(list, leaves);
  return leaves;
}

void refresh_keys(Dict& saved, const Dict& phone) {
  for (std::string_view key : kRefreshedKeys) {
    if (const Value* value = phone.find(key)) {
      saved.set(std::string(key), *value);
    } else {
      saved.remove(key);
    }
  }
}

void subtract_one(IdentityCounts& counts, std::string_view id) {
  if (counts.contains(id)) --counts[id];
}

// The left-out and replaced saved items must be gone from the phone.
base::Status check_gone_items(const RestoreChoices& choices, const IdentityCounts& phone_counts) {
  auto still_here = [&](const std::string& id) {
    return id.empty() || phone_counts.contains(id) || choices.returned.contains(id);
  };
  for (const std::string& id : choices.left_out) {
    if (still_here(id)) return base::fail(base::ErrorCode::Conflict, kOnlyGoneLeftOut);
  }
  for (const auto& [id, replacement] : choices.replaced) {
    if (still_here(id)) return base::fail(base::ErrorCode::Conflict, kOnlyGoneLeftOut);
  }
  for (const std::string& id : choices.left_out) {
    if (choices.replaced.contains(id))
      return base::fail(base::ErrorCode::Conflict, kLeftOutAndReplaced);
  }
  return base::ok();
}

// The phone must hold what the saved layout without the left-out items (`saved_counts`)
// becomes through the choices. Both counts are taken over: every check reads the saved
// counts before they are turned into the expected ones.
base::Status check_counts(const RestoreChoices& choices, IdentityCounts saved_counts,
                          IdentityCounts phone_counts) {
  for (const auto& [id, replacement] : choices.replaced) {
    if (!saved_counts.contains(id) || saved_counts.contains(replacement)) {
      return base::fail(base::ErrorCode::Conflict, kReplacedMismatch);
    }
  }
  for (const std::string& id : choices.added) {
    if (id.empty() || saved_counts.contains(id) || choices.to_library.contains(id)) {
      return base::fail(base::ErrorCode::Conflict, kAddedInSnapshot);
    }
  }
  for (const std::string& id : choices.to_library) {
    if (!saved_counts.contains(id)) phone_counts.erase(id);
  }
  // A returned item is not on the phone's Home Screen now: it counts as present.
  for (const std::string& id : choices.returned) {
    const std::uint64_t in_saved = saved_counts.count(id);
    if (in_saved == 0) continue;
    std::uint64_t& count = phone_counts[id];
    count = std::max(count, in_saved);
  }
  IdentityCounts& expected = saved_counts;
  for (const auto& [id, replacement] : choices.replaced) {
    subtract_one(expected, id);
    ++expected[replacement];
  }
  for (const std::string& id : choices.added) ++expected[id];
  if (expected != phone_counts) {
    return base::fail(base::make_error_owned(
        base::ErrorCode::Conflict,
        fmt::format("Items differ between baseline and current layout ({} item(s) on "
                    "the phone now that weren't in that snapshot, {} missing).",
                    collect_ids_in_excess(phone_counts, expected).size(),
                    collect_ids_in_excess(expected, phone_counts).size())));
  }
  return base::ok();
}

void drop_trailing_empty_pages(layout::IconState& lists) {
  while (lists.size() > 2) {
    const plist::Array* last = lists.back().as_array();
    if (last == nullptr || !last->empty()) break;
    lists.pop_back();
  }
}

}  // namespace

base::Result<layout::IconState> build_restore_target(std::span<const Value> saved,
                                                     std::span<const Value> phone,
                                                     const RestoreChoices& choices,
                                                     const GridMetrics& grid) {
  IdentifiedItems phone_items = identified_leaf_items(phone);
  IdentityCounts phone_counts = count_identities(phone_items.ids);
  if (auto gone = check_gone_items(choices, phone_counts); !gone) {
    return base::fail(std::move(gone.error()));
  }

  layout::IconState target = remove_items_by_id(saved, choices.left_out);
  // The ids view the saved items, and are done with before any item is replaced.
  const std::vector<Value*> leaves = mutable_leaf_items(target);
  std::vector<std::string_view> partner_ids = identities_of(leaves);
  if (auto counted = check_counts(choices, count_identities(partner_ids), std::move(phone_counts));
      !counted) {
    return base::fail(std::move(counted.error()));
  }
  std::vector<bool> is_replaced(leaves.size(), false);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const auto replaced = choices.replaced.find(partner_ids[i]);
    if (replaced == choices.replaced.end()) continue;
    is_replaced[i] = true;
    partner_ids[i] = replaced->second;
  }
  PhonePartners partners(std::move(phone_items));
  const std::vector<Partner> paired = partners.pair(leaves, partner_ids);

  for (std::size_t i = 0; i < leaves.size(); ++i) {
    Dict& item = *leaves[i]->as_dict();
    const Value* phone_item = paired[i].item;
    if (is_replaced[i]) {
      if (phone_item == nullptr) return base::fail(base::ErrorCode::Conflict, kReplacementGone);
      *leaves[i] = *phone_item;
    } else if (phone_item == nullptr) {
      // Returned items come back as saved: the phone's Home Screen does not hold them.
    } else if (!is_widget_or_unknown(paired[i].kind) && !is_widget_or_unknown(item)) {
      refresh_keys(item, *phone_item->as_dict());
    } else if (layout::element_span(*leaves[i]) != layout::element_span(*phone_item)) {
      return base::fail(base::ErrorCode::Conflict, kWidgetResized);
    } else {
      *leaves[i] = *phone_item;
    }
  }

  for (const std::string& id : choices.added) {
    const Value* phone_item = partners.take_next(id).item;
    if (phone_item == nullptr) return base::fail(base::ErrorCode::Conflict, kAddedGone);
    if (!place_at_end(target, *phone_item, grid))
      return base::fail(base::ErrorCode::Conflict, kNoRoom);
  }
  return target;
}

layout::IconState expected_baseline_layout(layout::IconState layout, std::span<const Value> phone) {
  // Pairing goes identity by identity, and only the identities that a widget or an
  // unknown item carries on either side can change: in most layouts there are few.
  const IdentifiedItems phone_items = identified_leaf_items(phone);
  const std::vector<Value*> all_leaves = mutable_leaf_items(layout);
  const std::vector<std::string_view> all_ids = identities_of(all_leaves);
  IdentitySet changing;
  for (std::size_t i = 0; i < phone_items.items.size(); ++i) {
    if (is_widget_or_unknown(phone_items.kinds[i])) changing.emplace(phone_items.ids[i]);
  }
  for (std::size_t i = 0; i < all_leaves.size(); ++i) {
    if (is_widget_or_unknown(*all_leaves[i]->as_dict())) changing.emplace(all_ids[i]);
  }
  if (changing.empty()) return layout;

  // The ids view the layout's items, and are done with before any item is replaced.
  std::vector<Value*> leaves;
  std::vector<std::string_view> ids;
  for (std::size_t i = 0; i < all_leaves.size(); ++i) {
    if (!changing.contains(all_ids[i])) continue;
    leaves.push_back(all_leaves[i]);
    ids.push_back(all_ids[i]);
  }
  IdentifiedItems phone_changing;
  for (std::size_t i = 0; i < phone_items.items.size(); ++i) {
    if (!changing.contains(phone_items.ids[i])) continue;
    phone_changing.items.push_back(phone_items.items[i]);
    phone_changing.ids.push_back(phone_items.ids[i]);
    phone_changing.kinds.push_back(phone_items.kinds[i]);
  }
  PhonePartners partners(std::move(phone_changing));
  const std::vector<Partner> paired = partners.pair(leaves, ids);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const Partner& partner = paired[i];
    if (partner.item == nullptr) continue;
    if (is_widget_or_unknown(partner.kind) || is_widget_or_unknown(*leaves[i]->as_dict())) {
      *leaves[i] = *partner.item;
    }
  }
  return layout;
}

base::Status check_target_reproduces_saved(std::span<const Value> saved,
                                           std::span<const Value> phone,
                                           std::span<const Value> target,
                                           const RestoreChoices& choices) {
  IdentitySet kept_new(choices.added.begin(), choices.added.end());
  IdentitySet dropped = choices.left_out;
  for (const auto& [id, replacement] : choices.replaced) {
    kept_new.insert(replacement);
    dropped.insert(id);
  }
  layout::IconState without_new = remove_items_by_id(target, kept_new);
  layout::IconState expected = expected_baseline_layout(remove_items_by_id(saved, dropped), phone);
  drop_trailing_empty_pages(without_new);
  drop_trailing_empty_pages(expected);
  if (!layout::same_layout_digest_of_lists(without_new, expected)) {
    return base::fail(base::ErrorCode::Conflict, kNotReproduced);
  }
  return base::ok();
}

}  // namespace vt::planning
