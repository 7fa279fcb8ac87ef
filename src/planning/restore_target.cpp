#include "planning/restore_target.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "layout/fingerprint.hpp"
#include "planning/item_walk.hpp"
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
  // `identities` is above every identity number of the phone's items and of the items
  // to pair.
  PhonePartners(LeafItems<const Value> phone, std::size_t identities)
      : phone_(std::move(phone)), used_(phone_.size(), false), by_identity_(identities) {
    for (std::size_t i = 0; i < phone_.size(); ++i) {
      const std::uint32_t id = phone_.ids[i];
      Pool& pool = by_identity_[id];
      pool.add(i);
      if (!may_have_replacement_keys(phone_.kinds[i])) continue;
      for (const std::string& key : replacement_keys(phone_.dict(i), phone_.kinds[i])) {
        pool.keyed = true;
        by_key_[{id, key}].add(i);
      }
    }
  }

  // The partner of each item, whose partner identity is `ids[i]`, or null. In layout
  // order each item first takes the first unused phone item that shares a replacement
  // key with it; then those still without one take the unused ones in order.
  template <typename ValueT>
  std::vector<Partner> pair(const LeafItems<ValueT>& items, std::span<const std::uint32_t> ids) {
    std::vector<Partner> partners(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!by_identity_[ids[i]].keyed) continue;
      std::optional<std::size_t> best;
      for (const std::string& key : replacement_keys(items.dict(i), items.kinds[i])) {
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
  Partner take_next(std::uint32_t id) {
    const std::optional<std::size_t> member = first_unused(by_identity_[id]);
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
    return {phone_.items[member], phone_.kinds[member]};
  }

  LeafItems<const Value> phone_;
  std::vector<bool> used_;
  std::vector<Pool> by_identity_;  // by identity number
  std::map<std::pair<std::uint32_t, std::string>, Pool> by_key_;
};

void refresh_keys(Dict& saved, const Dict& phone) {
  for (std::string_view key : kRefreshedKeys) {
    if (const Value* value = phone.find(key)) {
      saved.set(std::string(key), *value);
    } else {
      saved.remove(key);
    }
  }
}

using Counts = std::vector<std::uint32_t>;

// The number of each identity the choices name; all of them are numbered.
std::uint32_t number(const IdentityNumbers& numbers, std::string_view id) {
  return *numbers.find(id);
}

// Numbers for every identity the choices name, for the count checks to look up. The
// saved layout is walked first, so no number views an item of the target, which the
// builder replaces.
void number_choices(IdentityNumbers& numbers, const RestoreChoices& choices) {
  for (const auto& [id, replacement] : choices.replaced) {
    numbers.number_of(id);
    numbers.number_of(replacement);
  }
  for (const std::string& id : choices.added) numbers.number_of(id);
  for (const std::string& id : choices.to_library) numbers.number_of(id);
  for (const std::string& id : choices.returned) numbers.number_of(id);
}

// The left-out and replaced saved items must be gone from the phone.
base::Status check_gone_items(const RestoreChoices& choices, const IdentityNumbers& numbers,
                              const Counts& phone_counts) {
  auto still_here = [&](const std::string& id) {
    const std::optional<std::uint32_t> number = numbers.find(id);
    return id.empty() || (number && phone_counts[*number] != 0) || choices.returned.contains(id);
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

std::size_t identities_in_excess(const Counts& a, const Counts& b) {
  std::size_t excess = 0;
  for (std::size_t id = 0; id < a.size(); ++id) {
    if (a[id] > b[id]) ++excess;
  }
  return excess;
}

// The phone must hold what the saved layout without the left-out items (`saved_counts`)
// becomes through the choices. Both counts are taken over: every check reads the saved
// counts before they are turned into the expected ones.
base::Status check_counts(const RestoreChoices& choices, const IdentityNumbers& numbers,
                          Counts saved_counts, Counts phone_counts) {
  for (const auto& [id, replacement] : choices.replaced) {
    if (saved_counts[number(numbers, id)] == 0 || saved_counts[number(numbers, replacement)] != 0) {
      return base::fail(base::ErrorCode::Conflict, kReplacedMismatch);
    }
  }
  for (const std::string& id : choices.added) {
    if (id.empty() || saved_counts[number(numbers, id)] != 0 || choices.to_library.contains(id)) {
      return base::fail(base::ErrorCode::Conflict, kAddedInSnapshot);
    }
  }
  for (const std::string& id : choices.to_library) {
    const std::uint32_t n = number(numbers, id);
    if (saved_counts[n] == 0) phone_counts[n] = 0;
  }
  // A returned item is not on the phone's Home Screen now: it counts as present.
  for (const std::string& id : choices.returned) {
    const std::uint32_t n = number(numbers, id);
    phone_counts[n] = std::max(phone_counts[n], saved_counts[n]);
  }
  Counts& expected = saved_counts;
  for (const auto& [id, replacement] : choices.replaced) {
    std::uint32_t& count = expected[number(numbers, id)];
    if (count != 0) --count;
    ++expected[number(numbers, replacement)];
  }
  for (const std::string& id : choices.added) ++expected[number(numbers, id)];
  if (expected != phone_counts) {
    return base::fail(base::make_error_owned(
        base::ErrorCode::Conflict,
        fmt::format("Items differ between baseline and current layout ({} item(s) on "
                    "the phone now that weren't in that snapshot, {} missing).",
                    identities_in_excess(phone_counts, expected),
                    identities_in_excess(expected, phone_counts))));
  }
  return base::ok();
}

// The items whose identity is `wanted`, in order.
template <typename ValueT>
LeafItems<ValueT> items_of(const LeafItems<ValueT>& all, const std::vector<bool>& wanted) {
  LeafItems<ValueT> out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!wanted[all.ids[i]]) continue;
    out.items.push_back(all.items[i]);
    out.kinds.push_back(all.kinds[i]);
    out.ids.push_back(all.ids[i]);
  }
  return out;
}

// expected_baseline_layout with the phone's items walked with `numbers`.
layout::IconState with_phone_forms(layout::IconState layout,
                                   const LeafItems<const Value>& phone_items,
                                   IdentityNumbers& numbers) {
  // Pairing goes identity by identity, and only the identities that a widget or an
  // unknown item carries on either side can change: in most layouts there are few.
  const LeafItems<Value> all_leaves = walk_leaf_items(std::span<Value>(layout), numbers);
  std::vector<bool> changing(numbers.size(), false);
  bool any_changing = false;
  auto mark = [&](layout::ElementKind kind, std::uint32_t id) {
    if (!is_widget_or_unknown(kind)) return;
    changing[id] = true;
    any_changing = true;
  };
  for (std::size_t i = 0; i < phone_items.size(); ++i)
    mark(phone_items.kinds[i], phone_items.ids[i]);
  for (std::size_t i = 0; i < all_leaves.size(); ++i) mark(all_leaves.kinds[i], all_leaves.ids[i]);
  if (!any_changing) return layout;

  const LeafItems<Value> leaves = items_of(all_leaves, changing);
  PhonePartners partners(items_of(phone_items, changing), numbers.size());
  const std::vector<Partner> paired = partners.pair(leaves, leaves.ids);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const Partner& partner = paired[i];
    if (partner.item == nullptr) continue;
    if (is_widget_or_unknown(partner.kind) || is_widget_or_unknown(leaves.kinds[i])) {
      *leaves.items[i] = *partner.item;
    }
  }
  return layout;
}

// with_phone_forms on a view, which points each item to change at its phone form: false
// when such an item lies inside a folder or a list kept whole, for the copy to change.
bool view_with_phone_forms(RemovalView& view, const LeafItems<const Value>& phone_items,
                           IdentityNumbers& numbers) {
  LeafItems<const Value> all_leaves;
  std::vector<const Value**> slots;  // where the view points at each item, when it does
  auto walk = [&](const Value*& slot) {
    const std::size_t first = all_leaves.size();
    append_leaf_items(*slot, numbers, all_leaves);
    for (std::size_t i = first; i < all_leaves.size(); ++i)
      slots.push_back(all_leaves.items[i] == slot ? &slot : nullptr);
  };
  for (RemovalView::Container& container : view.containers) {
    if (!container.kept) {
      walk(container.value);
    } else {
      for (const Value*& element : *container.kept) walk(element);
    }
  }
  std::vector<bool> changing(numbers.size(), false);
  for (const LeafItems<const Value>* items : {&phone_items, &std::as_const(all_leaves)}) {
    for (std::size_t i = 0; i < items->size(); ++i)
      if (is_widget_or_unknown(items->kinds[i])) changing[items->ids[i]] = true;
  }
  std::vector<const Value**> changing_slots;
  for (std::size_t i = 0; i < all_leaves.size(); ++i)
    if (changing[all_leaves.ids[i]]) changing_slots.push_back(slots[i]);
  const LeafItems<const Value> leaves = items_of(all_leaves, changing);
  PhonePartners partners(items_of(phone_items, changing), numbers.size());
  const std::vector<Partner> paired = partners.pair(leaves, leaves.ids);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const Partner& partner = paired[i];
    if (partner.item == nullptr) continue;
    if (!is_widget_or_unknown(partner.kind) && !is_widget_or_unknown(leaves.kinds[i])) continue;
    if (changing_slots[i] == nullptr) return false;
    *changing_slots[i] = partner.item;
  }
  return true;
}

// check_target_reproduces_saved with the phone's items walked with `numbers`, on views
// of the two layouts unless an item to change lies where no view reaches it.
base::Status reproduces_saved(std::span<const Value> saved,
                              const LeafItems<const Value>& phone_items, IdentityNumbers& numbers,
                              std::span<const Value> target, const RestoreChoices& choices) {
  IdentitySet kept_new(choices.added.begin(), choices.added.end());
  IdentitySet dropped = choices.left_out;
  for (const auto& [id, replacement] : choices.replaced) {
    kept_new.insert(replacement);
    dropped.insert(id);
  }
  bool same = false;
  RemovalView expected_view = view_removal(saved, dropped);
  if (view_with_phone_forms(expected_view, phone_items, numbers)) {
    RemovalView without_new_view = view_removal(target, kept_new);
    drop_trailing_empty_pages(without_new_view);
    drop_trailing_empty_pages(expected_view);
    same = same_removal_views(without_new_view, expected_view);
  } else {
    layout::IconState without_new = remove_items_by_id(target, kept_new);
    layout::IconState expected =
        with_phone_forms(remove_items_by_id(saved, dropped), phone_items, numbers);
    drop_trailing_empty_pages(without_new);
    drop_trailing_empty_pages(expected);
    same = layout::same_layout_digest_of_lists(without_new, expected);
  }
  if (!same) return base::fail(base::ErrorCode::Conflict, kNotReproduced);
  return base::ok();
}

}  // namespace

base::Result<layout::IconState> build_restore_target(std::span<const Value> saved,
                                                     std::span<const Value> phone,
                                                     const RestoreChoices& choices,
                                                     const GridMetrics& grid) {
  RestoreWalk walk(saved, phone);
  return build_restore_target(walk, choices, grid);
}

base::Result<layout::IconState> build_restore_target(RestoreWalk& walk,
                                                     const RestoreChoices& choices,
                                                     const GridMetrics& grid) {
  IdentityNumbers& numbers = walk.numbers;
  Counts phone_counts = count_numbers(walk.phone.ids, numbers.size());
  if (auto gone = check_gone_items(choices, numbers, phone_counts); !gone) {
    return base::fail(std::move(gone.error()));
  }

  layout::IconState target = remove_items_by_id(walk.saved_lists, choices.left_out);
  number_choices(numbers, choices);
  const LeafItems<Value> leaves = walk_leaf_items(std::span<Value>(target), numbers);
  const std::size_t identities = numbers.size();
  phone_counts.resize(identities, 0);
  if (auto counted = check_counts(choices, numbers, count_numbers(leaves.ids, identities),
                                  std::move(phone_counts));
      !counted) {
    return base::fail(std::move(counted.error()));
  }
  std::vector<std::optional<std::uint32_t>> replacement_of(identities);
  for (const auto& [id, replacement] : choices.replaced) {
    replacement_of[number(numbers, id)] = number(numbers, replacement);
  }
  std::vector<std::uint32_t> added;
  for (const std::string& id : choices.added) added.push_back(number(numbers, id));

  std::vector<std::uint32_t> partner_ids = leaves.ids;
  std::vector<bool> is_replaced(leaves.size(), false);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    if (const std::optional<std::uint32_t> replacement = replacement_of[partner_ids[i]]) {
      is_replaced[i] = true;
      partner_ids[i] = *replacement;
    }
  }
  PhonePartners partners(walk.phone, identities);
  const std::vector<Partner> paired = partners.pair(leaves, partner_ids);

  for (std::size_t i = 0; i < leaves.size(); ++i) {
    Value& item = *leaves.items[i];
    const Partner& partner = paired[i];
    if (is_replaced[i]) {
      if (partner.item == nullptr) return base::fail(base::ErrorCode::Conflict, kReplacementGone);
      item = *partner.item;
    } else if (partner.item == nullptr) {
      // Returned items come back as saved: the phone's Home Screen does not hold them.
    } else if (!is_widget_or_unknown(partner.kind) && !is_widget_or_unknown(leaves.kinds[i])) {
      refresh_keys(*item.as_dict(), *partner.item->as_dict());
    } else if (layout::element_span(*item.as_dict(), leaves.kinds[i]) !=
               layout::element_span(*partner.item->as_dict(), partner.kind)) {
      return base::fail(base::ErrorCode::Conflict, kWidgetResized);
    } else {
      item = *partner.item;
    }
  }

  for (const std::uint32_t id : added) {
    const Value* phone_item = partners.take_next(id).item;
    if (phone_item == nullptr) return base::fail(base::ErrorCode::Conflict, kAddedGone);
    if (!place_at_end(target, *phone_item, grid))
      return base::fail(base::ErrorCode::Conflict, kNoRoom);
  }
  return target;
}

layout::IconState expected_baseline_layout(layout::IconState layout, std::span<const Value> phone) {
  IdentityNumbers numbers;
  const LeafItems<const Value> phone_items = walk_leaf_items(phone, numbers);
  return with_phone_forms(std::move(layout), phone_items, numbers);
}

base::Status check_target_reproduces_saved(std::span<const Value> saved,
                                           std::span<const Value> phone,
                                           std::span<const Value> target,
                                           const RestoreChoices& choices) {
  IdentityNumbers numbers;
  const LeafItems<const Value> phone_items = walk_leaf_items(phone, numbers);
  return reproduces_saved(saved, phone_items, numbers, target, choices);
}

base::Status check_target_reproduces_saved(RestoreWalk& walk, std::span<const Value> target,
                                           const RestoreChoices& choices) {
  return reproduces_saved(walk.saved_lists, walk.phone, walk.numbers, target, choices);
}

}  // namespace vt::planning
