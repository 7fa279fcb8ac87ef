// The property-list value: the tree that the readers produce and the writers take.
//
// Integers keep their signedness: an Int holds a signed 64-bit value and a UInt an
// unsigned one, so -1 and 18446744073709551615 stay distinct. Both compare by
// mathematical value (Int 5 == UInt 5), the way a property list has one integer type.
// A Date holds the 8-byte double exactly as a binary property list stores it, so a
// date read from the phone is written back bit for bit. A Dict keeps its entries in
// insertion order, finds keys through an index, replaces a key's value in place and
// removes a key by moving the last entry into its slot.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "plist/string.hpp"

namespace vt::plist {

enum class Kind : std::uint8_t { Bool, Int, UInt, Real, String, Data, Date, Uid, Array, Dict };

// "bool", "int", "uint", "real", "string", "data", "date", "uid", "array", "dict".
std::string_view kind_name(Kind kind);

using Data = std::vector<std::uint8_t>;

// Seconds since 2001-01-01T00:00:00Z as an IEEE-754 double, kept as its bit pattern.
struct Date {
  std::uint64_t bits = 0;

  static Date from_seconds(double seconds) { return Date{std::bit_cast<std::uint64_t>(seconds)}; }
  double seconds() const { return std::bit_cast<double>(bits); }

  friend bool operator==(const Date&, const Date&) = default;
};

// A keyed-archive object reference.
struct Uid {
  std::uint64_t value = 0;

  friend bool operator==(const Uid&, const Uid&) = default;
};

class Value;
struct DictEntry;
using Array = std::vector<Value>;

class Dict {
 public:
  Dict();
  Dict(const Dict& other);
  Dict(Dict&& other) noexcept;
  Dict& operator=(const Dict& other);
  Dict& operator=(Dict&& other) noexcept;
  ~Dict();

  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t count);

  // Entries in insertion order.
  std::span<const DictEntry> entries() const;
  const DictEntry* begin() const;
  const DictEntry* end() const;
  const DictEntry& entry(std::size_t index) const;
  // Values may change in place; keys may not (the index depends on them).
  Value& value_at(std::size_t index);

  std::optional<std::size_t> index_of(std::string_view key) const;
  bool contains(std::string_view key) const { return index_of(key).has_value(); }
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  // Replaces the value of an existing key where it stands, or appends a new entry.
  Value& set(String key, Value value);
  // Swap-removal: the last entry moves into the removed entry's place. False when absent.
  bool remove(std::string_view key);

  // Same keys with equal values; the order of the entries does not matter.
  friend bool operator==(const Dict& a, const Dict& b);

 private:
  void index_append(std::size_t position);
  void rebuild_index();
  std::optional<std::size_t> scan(std::string_view key) const;
  // The same for a key held in place, compared as a whole object.
  std::optional<std::size_t> scan_inline(const String& key) const;

  std::vector<DictEntry> entries_;
  // Open-addressing table of entry positions + 1 (0 = free slot); empty while the
  // dictionary is small enough that a scan is faster than hashing.
  std::vector<std::uint32_t> index_;
};

class Value {
 public:
  Value(bool value) : storage_(value) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) Value(T value) {
    if constexpr (std::is_signed_v<T>) {
      storage_.emplace<std::int64_t>(value);
    } else {
      storage_.emplace<std::uint64_t>(value);
    }
  }
  Value(double value) : storage_(value) {}
  Value(String value) : storage_(std::move(value)) {}
  Value(std::string_view value) : storage_(String(value)) {}
  Value(const std::string& value) : storage_(String(value)) {}
  Value(const char* value) : storage_(String(value)) {}
  Value(Data value) : storage_(std::move(value)) {}
  Value(Date value) : storage_(value) {}
  Value(Uid value) : storage_(value) {}
  Value(Array value) : storage_(std::move(value)) {}
  Value(Dict value) : storage_(std::move(value)) {}

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_integer() const { return kind() == Kind::Int || kind() == Kind::UInt; }
  bool is_real() const { return kind() == Kind::Real; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_data() const { return kind() == Kind::Data; }
  bool is_date() const { return kind() == Kind::Date; }
  bool is_uid() const { return kind() == Kind::Uid; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_dict() const { return kind() == Kind::Dict; }

  // Scalars by value, none when the kind differs.
  std::optional<bool> as_bool() const;
  // Either integer kind whose value fits the asked type.
  std::optional<std::int64_t> as_int64() const;
  std::optional<std::uint64_t> as_uint64() const;
  std::optional<double> as_real() const;
  std::optional<Date> as_date() const;
  std::optional<Uid> as_uid() const;

  // Strings, data and containers by pointer into the value, null when the kind differs.
  const String* as_string() const { return std::get_if<String>(&storage_); }
  String* as_string() { return std::get_if<String>(&storage_); }
  const Data* as_data() const { return std::get_if<Data>(&storage_); }
  Data* as_data() { return std::get_if<Data>(&storage_); }
  const Array* as_array() const { return std::get_if<Array>(&storage_); }
  Array* as_array() { return std::get_if<Array>(&storage_); }
  const Dict* as_dict() const { return std::get_if<Dict>(&storage_); }
  Dict* as_dict() { return std::get_if<Dict>(&storage_); }

  // The value under `key` when this is a dictionary that has it; null otherwise.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Calls `visitor` with the held alternative: bool, std::int64_t, std::uint64_t,
  // double, String, Data, Date, Uid, Array or Dict.
  template <typename Visitor>
  decltype(auto) visit(Visitor&& visitor) const {
    return std::visit(std::forward<Visitor>(visitor), storage_);
  }

  // Same kind and content; integers by value, reals by IEEE comparison (NaN is never
  // equal), dates by their stored bits, dictionaries regardless of entry order.
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<bool, std::int64_t, std::uint64_t, double, String, Data, Date, Uid, Array, Dict>
      storage_;
};

struct DictEntry {
  String key;
  Value value;
};

inline Dict::Dict() = default;
inline Dict::Dict(const Dict& other) = default;
inline Dict::Dict(Dict&& other) noexcept = default;
inline Dict& Dict::operator=(const Dict& other) = default;
inline Dict& Dict::operator=(Dict&& other) noexcept = default;
inline Dict::~Dict() = default;
inline std::size_t Dict::size() const {
  return entries_.size();
}
inline bool Dict::empty() const {
  return entries_.empty();
}
inline void Dict::reserve(std::size_t count) {
  entries_.reserve(count);
}
inline std::span<const DictEntry> Dict::entries() const {
  return entries_;
}
inline const DictEntry* Dict::begin() const {
  return entries_.data();
}
inline const DictEntry* Dict::end() const {
  return entries_.data() + entries_.size();
}
inline const DictEntry& Dict::entry(std::size_t index) const {
  return entries_[index];
}
inline Value& Dict::value_at(std::size_t index) {
  return entries_[index].value;
}

}  // namespace vt::plist
