/*
 * Implements key lookup, insertion, removal and comparison for Dict, and the typed reads and
 * comparison for Value. A Dict keeps its entries in one vector and, from 16 entries on, a hash
 * table of positions into it; set and remove must keep the two in step, because index_of relies on
 * the table whenever it is not empty. The two equality operators call each other down a nested
 * tree.
 */
#include "plist/value.hpp"

#include <functional>

namespace vt::plist {
namespace {

// Below this many entries a linear scan beats hashing the key (icon-state elements
// hold about ten keys); above it lookups go through the index.
constexpr std::size_t kIndexFrom = 16;

// Used both to place a key and to look it up, so a search starts at the slot where index_append
// started.
std::size_t hash_key(std::string_view key) {
  return std::hash<std::string_view>{}(key);
}

}  // namespace

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Bool:
      return "bool";
    case Kind::Int:
      return "int";
    case Kind::UInt:
      return "uint";
    case Kind::Real:
      return "real";
    case Kind::String:
      return "string";
    case Kind::Data:
      return "data";
    case Kind::Date:
      return "date";
    case Kind::Uid:
      return "uid";
    case Kind::Array:
      return "array";
    case Kind::Dict:
      return "dict";
  }
  return "unknown";
}

std::optional<std::size_t> Dict::scan_inline(const String& key) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key.equals_inline(key)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> Dict::scan(std::string_view key) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key == key) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> Dict::index_of(std::string_view key) const {
  if (index_.empty()) return scan(key);
  // The slot count is a power of two, so the mask wraps a probe round the table. The loop ends
  // only at a match or a free slot; set keeps at least half the slots free, so the search for an
  // absent key reaches one.
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = hash_key(key) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t stored = index_[slot];
    if (stored == 0) return std::nullopt;
    if (entries_[stored - 1].key == key) return stored - 1;
  }
}

const Value* Dict::find(std::string_view key) const {
  const auto position = index_of(key);
  return position ? &entries_[*position].value : nullptr;
}

Value* Dict::find(std::string_view key) {
  const auto position = index_of(key);
  return position ? &entries_[*position].value : nullptr;
}

// The returned reference points into entries_, so a later append or removal can leave it dangling.
Value& Dict::set(String key, Value value) {
  // The new key is itself the probe of a scan: no view of it to compare word by word.
  const auto existing =
      index_.empty() && key.size() <= String::kInlineCapacity ? scan_inline(key) : index_of(key);
  if (existing) {
    entries_[*existing].value = std::move(value);
    return entries_[*existing].value;
  }
  entries_.emplace_back(std::move(key), std::move(value));
  const std::size_t position = entries_.size() - 1;
  // A new entry goes into the present table while that stays at most half full. The 16th entry
  // makes 64 slots, which serve up to 32 entries; the 33rd (66 > 64) brings a table of 256.
  if (!index_.empty() && entries_.size() * 2 <= index_.size()) {
    index_append(position);
  } else if (entries_.size() >= kIndexFrom) {
    rebuild_index();
  }
  return entries_[position].value;
}

bool Dict::remove(std::string_view key) {
  const auto position = index_of(key);
  if (!position) return false;
  // The last entry has nowhere to go, so it is not moved onto itself.
  if (*position + 1 != entries_.size()) entries_[*position] = std::move(entries_.back());
  entries_.pop_back();
  // Removal is rare next to lookups; rebuilding keeps the probe sequences intact.
  if (entries_.size() < kIndexFrom) {
    index_.clear();
  } else {
    // Freeing one slot could end the search for a key stored beyond it too early, and the moved
    // entry's slot would still name its old position.
    rebuild_index();
  }
  return true;
}

// Needs a free slot and a key that the table does not hold yet: it checks for neither and takes
// the first free slot from the key's hash onward.
void Dict::index_append(std::size_t position) {
  const std::size_t mask = index_.size() - 1;
  std::size_t slot = hash_key(entries_[position].key) & mask;
  while (index_[slot] != 0) slot = (slot + 1) & mask;
  index_[slot] = static_cast<std::uint32_t>(position + 1);
}

void Dict::rebuild_index() {
  // At least four slots for each entry, rounded up to the power of two that the masks need: 17
  // entries ask for 68 and get 128.
  std::size_t slots = 32;
  while (slots < entries_.size() * 4) slots *= 2;
  index_.assign(slots, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) index_append(i);
}

bool operator==(const Dict& a, const Dict& b) {
  // With equal sizes and unique keys one direction is enough: once each key of a is found in b, b
  // has no room for another.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const DictEntry& entry = a.entries_[i];
    // Dictionaries built the same way hold their keys in the same order: try the
    // same position before a lookup.
    if (b.entries_[i].key == entry.key) {
      if (!(entry.value == b.entries_[i].value)) return false;
      continue;
    }
    const Value* other = b.find(entry.key);
    if (other == nullptr || !(entry.value == *other)) return false;
  }
  return true;
}

std::optional<bool> Value::as_bool() const {
  if (const auto* value = std::get_if<bool>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_int64() const {
  if (const auto* value = std::get_if<std::int64_t>(&storage_)) return *value;
  if (const auto* value = std::get_if<std::uint64_t>(&storage_)) {
    if (*value <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(*value);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_uint64() const {
  if (const auto* value = std::get_if<std::uint64_t>(&storage_)) return *value;
  if (const auto* value = std::get_if<std::int64_t>(&storage_)) {
    if (*value >= 0) return static_cast<std::uint64_t>(*value);
  }
  return std::nullopt;
}

std::optional<double> Value::as_real() const {
  if (const auto* value = std::get_if<double>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<Date> Value::as_date() const {
  if (const auto* value = std::get_if<Date>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<Uid> Value::as_uid() const {
  if (const auto* value = std::get_if<Uid>(&storage_)) return *value;
  return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
  const Dict* dict = as_dict();
  return dict != nullptr ? dict->find(key) : nullptr;
}

Value* Value::find(std::string_view key) {
  Dict* dict = as_dict();
  return dict != nullptr ? dict->find(key) : nullptr;
}

bool operator==(const Value& a, const Value& b) {
  if (a.is_integer() && b.is_integer()) {
    const auto a_signed = a.as_int64();
    // For -1 against 18446744073709551615 the right side has no signed form, so a filled optional
    // meets an empty one and they differ, where a plain cast would make them equal.
    if (a_signed) return *a_signed == b.as_int64();
    return a.as_uint64() == b.as_uint64();
  }
  // The variant compares the kind before the content, so true and 1 differ, as do 1 and 1.0.
  return a.storage_ == b.storage_;
}

}  // namespace vt::plist
