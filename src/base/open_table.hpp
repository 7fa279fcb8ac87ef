// A hash table for small keys (views, pointers, numbers) looked up by the thousand: one
// flat array of slots, probed linearly, where a node-based map allocates an entry and
// follows a pointer at each look-up. Each slot keeps its key's hash, so that a probe
// passes other keys without comparing them (for views, without reading the text they
// point at). Entries are never removed; a caller that needs to forget one keeps a value
// that says so.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace vt::base {

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class OpenTable {
 public:
  OpenTable() = default;
  // Room for this many entries without growing.
  explicit OpenTable(std::size_t entries) { resize(slots_for(entries)); }

  std::size_t size() const { return used_; }

  // Null when absent. The pointer holds until the next insertion.
  Value* find(const Key& key) {
    if (slots_.empty()) return nullptr;
    Slot& slot = slots_[position_of(key, hash_of(key))];
    return slot.used ? &slot.value : nullptr;
  }
  const Value* find(const Key& key) const { return const_cast<OpenTable*>(this)->find(key); }

  // The value of `key`, `value` put in when it was absent, and whether it was.
  std::pair<Value&, bool> try_emplace(const Key& key, Value value = Value{}) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::uint64_t hash = hash_of(key);
    Slot& slot = slots_[position_of(key, hash)];
    if (slot.used) return {slot.value, false};
    slot = Slot{.key = key, .value = std::move(value), .hash = hash, .used = true};
    ++used_;
    return {slot.value, true};
  }

  Value& operator[](const Key& key) { return try_emplace(key).first; }

  // visit(key, value) for every entry, in no particular order.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (const Slot& slot : slots_) {
      if (slot.used) visit(slot.key, slot.value);
    }
  }

 private:
  struct Slot {
    Key key{};
    Value value{};
    std::uint64_t hash = 0;
    bool used = false;
  };

  static constexpr std::size_t kMinSlots = 16;

  static std::size_t slots_for(std::size_t entries) {
    return std::max(kMinSlots, std::bit_ceil(entries * 2));
  }

  void resize(std::size_t slots) {
    slots_.assign(slots, Slot{});
    shift_ = 64 - std::countr_zero(slots);
  }

  // The hash spread over the high bits by a Fibonacci multiplier, so that hashes that
  // vary only in their low bits, as aligned pointers' do, still land apart.
  static std::uint64_t hash_of(const Key& key) {
    return static_cast<std::uint64_t>(Hash()(key)) * 0x9E3779B97F4A7C15u;
  }

  // The slot of `key`, or the free slot it would take. At most half the slots are used,
  // so there is always a free one.
  std::size_t position_of(const Key& key, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t position = static_cast<std::size_t>(hash >> shift_);
    while (slots_[position].used &&
           !(slots_[position].hash == hash && slots_[position].key == key)) {
      position = (position + 1) & mask;
    }
    return position;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    resize(slots_for(std::max(used_ + 1, old.size())));
    for (Slot& slot : old) {
      if (slot.used) slots_[position_of(slot.key, slot.hash)] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  int shift_ = 64;
};

}  // namespace vt::base
