// Identity keys as numbers: the engine compares the order of items across layouts by
// their identity keys (item_identity_key), and numbers them once so that each
// comparison is one of integers. Internal to the engine.
#pragma once

#include <compare>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/open_table.hpp"
#include "plist/value.hpp"

namespace vt::layout::detail {

// Identity key numbers of a list of elements, in order.
using KeyList = std::vector<std::uint32_t>;

// Numbers for identity keys (item_identity_key): two elements get the same number exactly
// when their keys are equal, so that order checks compare numbers. A leaf's key is viewed
// where the element holds its identifier; texts are made only for folders and for
// elements without one. The elements must stay where they are while this lives.
class IdentityKeys {
 public:
  // Each element is keyed once.
  std::uint32_t number_of(const plist::Value& element);
  // The numbers of a list's elements in order; none when it is not a list.
  KeyList numbers_of_elements(const plist::Value& list);
  // Every number given so far is below this.
  std::size_t size() const { return keys_.size(); }
  // "leaf:" or "folder:" and the rest of the key.
  std::string text_of(std::uint32_t number) const;

 private:
  // A key without its prefix. Ordered as the whole texts are: "folder:" before "leaf:".
  struct Key {
    bool leaf = true;
    std::string_view rest;
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<std::string_view>()(key.rest) ^ key.leaf;
    }
  };

  Key key_of(const plist::Value& element);
  Key folder_key(const plist::Value* icon_lists);
  std::string_view kept(std::string text);

  base::OpenTable<const plist::Value*, std::uint32_t> by_element_;
  base::OpenTable<Key, std::uint32_t, KeyHash> numbers_;
  std::vector<Key> keys_;          // by number
  std::deque<std::string> texts_;  // those no element holds
};

// Whether the keys both versions share stand in a different order, each version given as
// its pages (or one list) and `key_count` above every number in them: only the relative
// order of the shared keys counts, and pages that hold none of them drop out.
bool shared_order_differs(std::span<const KeyList> before, std::span<const KeyList> after,
                          std::size_t key_count);

}  // namespace vt::layout::detail
