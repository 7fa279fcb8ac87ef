// The binary writer (format notes in write.hpp). Two passes: the first numbers the
// objects and shares equal scalars, the second lays them out with references of the
// width that the object count needs.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "plist/binary_encoding.hpp"
#include "plist/write.hpp"

namespace vt::plist {
namespace {

class BinaryWriter {
 public:
  // Canonical: dictionaries are written with their keys in byte order, without the keys
  // `leave_out` names, as if a sorted and filtered copy were written.
  BinaryWriter() = default;
  explicit BinaryWriter(KeyFilter leave_out) : canonical_(true), leave_out_(leave_out) {}

  template <typename Output>
  void write(const Value& root, Output& out) {
    reserve(std::span<const Value>(&root, 1), 0);
    add(root);
    lay_out(out);
  }

  // A list holding `elements`, as if it were one Array value.
  template <typename Output>
  void write_list(std::span<const Value> elements, Output& out) {
    reserve(elements, 1);
    add_list(nullptr, elements);
    lay_out(out);
  }

 private:
  enum class Type : std::uint8_t { Key, Scalar, Array, Dict };

  // One numbered object: a Value, a dictionary key, or a container of `count`
  // references.
  struct Object {
    const void* source;
    std::uint32_t first_ref;
    std::uint32_t count;
    std::uint32_t size;  // in bytes, once the layout knows the reference width
    Type type;

    const Value& value() const { return *static_cast<const Value*>(source); }
    std::string_view key() const { return *static_cast<const String*>(source); }
  };

  // Sized up front: growing these while walking costs more than the walk itself.
  void reserve(std::span<const Value> roots, std::size_t extra) {
    std::size_t objects = extra;
    std::size_t refs = extra != 0 ? roots.size() : 0;
    for (const Value& root : roots) count(root, objects, refs);
    objects_.reserve(objects);
    refs_.reserve(refs);
    // Most keys and many values repeat: a quarter of the objects is a generous guess of
    // the distinct ones, and the table still grows past it.
    slots_.assign(std::max<std::size_t>(1024, std::bit_ceil(objects / 2)), Slot{});
  }

  // What makes two scalars one shared object: the same kind and the same bits or bytes.
  // Integers of either kind share one tag while they fit a signed integer, since they
  // are written alike.
  struct Identity {
    std::uint8_t tag;
    std::uint64_t bits;
    std::string_view bytes;

    friend bool operator==(const Identity&, const Identity&) = default;
  };
  static constexpr std::uint8_t kWideUIntTag = 0x80;
  static constexpr std::uint8_t kKeyTag = static_cast<std::uint8_t>(Kind::String);

  // An open-addressing table of the shared objects, at most half full.
  struct Slot {
    std::uint32_t id_plus_one = 0;  // 0: free
    std::uint32_t hash = 0;
  };

  static void count(const Value& value, std::size_t& objects, std::size_t& refs) {
    ++objects;
    if (const Array* array = value.as_array()) {
      refs += array->size();
      for (const Value& element : *array) count(element, objects, refs);
    } else if (const Dict* dict = value.as_dict()) {
      objects += dict->size();
      refs += 2 * dict->size();
      for (const DictEntry& entry : *dict) count(entry.value, objects, refs);
    }
  }

  static Identity identity_of(const Value& value) {
    const auto tag = static_cast<std::uint8_t>(value.kind());
    switch (value.kind()) {
      case Kind::Bool:
        return {tag, *value.as_bool(), {}};
      case Kind::Int:
        return {static_cast<std::uint8_t>(Kind::Int),
                static_cast<std::uint64_t>(*value.as_int64()),
                {}};
      case Kind::UInt: {
        const std::uint64_t number = *value.as_uint64();
        const bool wide = number > static_cast<std::uint64_t>(INT64_MAX);
        return {wide ? kWideUIntTag : static_cast<std::uint8_t>(Kind::Int), number, {}};
      }
      case Kind::Real:
        return {tag, std::bit_cast<std::uint64_t>(*value.as_real()), {}};
      case Kind::Date:
        return {tag, value.as_date()->bits, {}};
      case Kind::Uid:
        return {tag, value.as_uid()->value, {}};
      case Kind::String:
        return {tag, 0, *value.as_string()};
      case Kind::Data: {
        const Data& data = *value.as_data();
        return {tag, 0, {reinterpret_cast<const char*>(data.data()), data.size()}};
      }
      case Kind::Array:
      case Kind::Dict:
        break;
    }
    return {tag, 0, {}};
  }

  Identity identity_of(const Object& object) const {
    return object.type == Type::Key ? Identity{kKeyTag, 0, object.key()}
                                    : identity_of(object.value());
  }

  static std::uint32_t hash_of(const Identity& identity) {
    // splitmix64's finaliser over the tag, the bits and a hash of the bytes.
    std::uint64_t h = std::hash<std::string_view>{}(identity.bytes) ^
                      (identity.bits + 0x9e3779b97f4a7c15u + (std::uint64_t{identity.tag} << 56));
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9u;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebu;
    return static_cast<std::uint32_t>(h ^ (h >> 31));
  }

  std::uint32_t new_object(const void* source, Type type) {
    objects_.push_back(Object{source, 0, 0, 0, type});
    return static_cast<std::uint32_t>(objects_.size() - 1);
  }

  // The object of an equal scalar seen before, or a new one.
  std::uint32_t shared(const void* source, Type type, const Identity& identity) {
    const std::uint32_t hash = hash_of(identity);
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    for (; slots_[slot].id_plus_one != 0; slot = (slot + 1) & mask) {
      const std::uint32_t id = slots_[slot].id_plus_one - 1;
      if (slots_[slot].hash == hash && identity_of(objects_[id]) == identity) return id;
    }
    const std::uint32_t id = new_object(source, type);
    slots_[slot] = Slot{id + 1, hash};
    if (++shared_count_ * 2 > slots_.size()) grow_slots();
    return id;
  }

  // Sized by the shared objects actually met: most keys and many values repeat.
  void grow_slots() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& entry : old) {
      if (entry.id_plus_one == 0) continue;
      std::size_t slot = entry.hash & mask;
      while (slots_[slot].id_plus_one != 0) slot = (slot + 1) & mask;
      slots_[slot] = entry;
    }
  }

  std::uint32_t add(const Value& value) {
    if (const Array* array = value.as_array()) return add_list(&value, *array);
    if (value.is_dict()) return add_dict(value);
    return shared(&value, Type::Scalar, identity_of(value));
  }

  std::uint32_t add_list(const Value* value, std::span<const Value> elements) {
    const std::uint32_t id = new_object(value, Type::Array);
    const std::size_t first = refs_.size();
    objects_[id].first_ref = static_cast<std::uint32_t>(first);
    objects_[id].count = static_cast<std::uint32_t>(elements.size());
    refs_.resize(first + elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) refs_[first + i] = add(elements[i]);
    return id;
  }

  // A canonical writing's entries of `dict`, as positions in it, pushed onto order_.
  // Dictionaries of one shape follow each other (the items of a layout), so one whose keys
  // stand where the last sorted one's stood takes that one's order without a sort.
  void push_canonical_order(const Dict& dict) {
    const std::size_t base = order_.size();
    if (same_keys(dict, last_sorted_)) {
      order_.insert(order_.end(), last_order_.begin(), last_order_.end());
      return;
    }
    for (std::size_t i = 0; i < dict.size(); ++i) {
      if (leave_out_ == nullptr || !leave_out_(dict.entry(i).key)) {
        order_.push_back(static_cast<std::uint32_t>(i));
      }
    }
    std::sort(
        order_.begin() + static_cast<std::ptrdiff_t>(base), order_.end(),
        [&](std::uint32_t a, std::uint32_t b) { return dict.entry(a).key < dict.entry(b).key; });
    last_sorted_ = &dict;
    last_order_.assign(order_.begin() + static_cast<std::ptrdiff_t>(base), order_.end());
  }

  // Keys compared as whole objects: one too long to be held in place never matches, and
  // the dictionary is sorted afresh.
  static bool same_keys(const Dict& dict, const Dict* other) {
    if (other == nullptr || other->size() != dict.size()) return false;
    for (std::size_t i = 0; i < dict.size(); ++i) {
      if (!dict.entry(i).key.equals_inline(other->entry(i).key)) return false;
    }
    return true;
  }

  // The object of a dictionary's key at `position` among the keys it writes. Dictionaries
  // of one shape follow each other (the items of a layout), so the key that the last
  // dictionary wrote at the same position is tried before the table, compared as a whole
  // object (a key too long to be held in place goes to the table).
  std::uint32_t key_object(const String& key, std::size_t position) {
    RecentKey& recent = recent_keys_[position];
    if (recent.id_plus_one == 0 || !recent.key->equals_inline(key)) {
      recent = RecentKey{&key, shared(&key, Type::Key, {kKeyTag, 0, key}) + 1};
    }
    return recent.id_plus_one - 1;
  }

  std::uint32_t add_dict(const Value& value) {
    const Dict& dict = *value.as_dict();
    const std::uint32_t id = new_object(&value, Type::Dict);
    // Nested dictionaries push their orders above this one's while it is in use.
    const std::size_t base = order_.size();
    if (canonical_) push_canonical_order(dict);
    const std::size_t count = canonical_ ? order_.size() - base : dict.size();
    const auto entry = [&](std::size_t i) -> const DictEntry& {
      return dict.entry(canonical_ ? order_[base + i] : i);
    };
    const std::size_t first = refs_.size();
    objects_[id].first_ref = static_cast<std::uint32_t>(first);
    objects_[id].count = static_cast<std::uint32_t>(count);
    refs_.resize(first + 2 * count);
    if (recent_keys_.size() < count) recent_keys_.resize(count);
    for (std::size_t i = 0; i < count; ++i) refs_[first + i] = key_object(entry(i).key, i);
    for (std::size_t i = 0; i < count; ++i) refs_[first + count + i] = add(entry(i).value);
    order_.resize(base);
    return id;
  }

  std::size_t object_size(const Object& object, unsigned ref_width) const {
    switch (object.type) {
      case Type::Key:
        return encoding::string_size(object.key());
      case Type::Array:
        return encoding::marker_size(object.count) + object.count * ref_width;
      case Type::Dict:
        return encoding::marker_size(object.count) + 2 * object.count * ref_width;
      case Type::Scalar:
        break;
    }
    const Value& value = object.value();
    switch (value.kind()) {
      case Kind::Bool:
        return 1;
      case Kind::Int: {
        const std::int64_t number = *value.as_int64();
        return 1 + (number < 0 ? 8 : encoding::width_of(static_cast<std::uint64_t>(number)));
      }
      case Kind::UInt: {
        const std::uint64_t number = *value.as_uint64();
        return 1 +
               (number > static_cast<std::uint64_t>(INT64_MAX) ? 16 : encoding::width_of(number));
      }
      case Kind::Real:
      case Kind::Date:
        return 9;
      case Kind::Uid:
        return 1 + encoding::width_of(value.as_uid()->value);
      case Kind::String:
        return encoding::string_size(*value.as_string());
      case Kind::Data:
        return encoding::marker_size(value.as_data()->size()) + value.as_data()->size();
      case Kind::Array:
      case Kind::Dict:
        break;
    }
    return 0;
  }

  char* put_refs(char* out, const Object& object, std::size_t count, unsigned ref_width) const {
    for (std::size_t i = 0; i < count; ++i) {
      out = encoding::put_be(out, refs_[object.first_ref + i], ref_width);
    }
    return out;
  }

  char* put_object(char* out, const Object& object, unsigned ref_width) const {
    switch (object.type) {
      case Type::Key:
        return encoding::put_string(out, object.key());
      case Type::Array:
        return put_refs(encoding::put_marker(out, encoding::kArray, object.count), object,
                        object.count, ref_width);
      case Type::Dict:
        return put_refs(encoding::put_marker(out, encoding::kDict, object.count), object,
                        2 * object.count, ref_width);
      case Type::Scalar:
        break;
    }
    const Value& value = object.value();
    switch (value.kind()) {
      case Kind::Bool:
        *out++ = static_cast<char>(*value.as_bool() ? encoding::kTrue : encoding::kFalse);
        return out;
      case Kind::Int: {
        const std::int64_t number = *value.as_int64();
        const auto bits = static_cast<std::uint64_t>(number);
        return encoding::put_int_object(out, bits, number < 0 ? 8 : encoding::width_of(bits));
      }
      case Kind::UInt: {
        const std::uint64_t number = *value.as_uint64();
        if (number <= static_cast<std::uint64_t>(INT64_MAX)) {
          return encoding::put_int_object(out, number, encoding::width_of(number));
        }
        // Beyond the signed range: a 16-byte integer whose upper half is zero.
        *out++ = static_cast<char>(encoding::kInt | 4);
        return encoding::put_be(encoding::put_be(out, 0, 8), number, 8);
      }
      case Kind::Real:
        *out++ = static_cast<char>(encoding::kReal | 3);
        return encoding::put_be(out, std::bit_cast<std::uint64_t>(*value.as_real()), 8);
      case Kind::Date:
        *out++ = static_cast<char>(encoding::kDate);
        return encoding::put_be(out, value.as_date()->bits, 8);
      case Kind::Uid: {
        const std::uint64_t number = value.as_uid()->value;
        const unsigned width = encoding::width_of(number);
        *out++ = static_cast<char>(encoding::kUid | (width - 1));
        return encoding::put_be(out, number, width);
      }
      case Kind::String:
        return encoding::put_string(out, *value.as_string());
      case Kind::Data: {
        const Data& data = *value.as_data();
        out = encoding::put_marker(out, encoding::kData, data.size());
        if (!data.empty()) std::memcpy(out, data.data(), data.size());
        return out + data.size();
      }
      case Kind::Array:
      case Kind::Dict:
        break;
    }
    return out;
  }

  // Sizes every object first, so that the references and offsets take their final widths
  // and the output knows its length before the first byte. `out.room(n)` hands out the
  // next n bytes to fill.
  template <typename Output>
  void lay_out(Output& out) {
    const unsigned ref_width = encoding::width_of(objects_.size() - 1);
    std::size_t objects_end = 8;
    std::size_t last_offset = 8;
    for (Object& object : objects_) {
      last_offset = objects_end;
      object.size = static_cast<std::uint32_t>(object_size(object, ref_width));
      objects_end += object.size;
    }
    const unsigned offset_width = encoding::width_of(last_offset);
    out.begin(objects_end + objects_.size() * offset_width + 32);
    std::memcpy(out.room(8), "bplist00", 8);
    for (const Object& object : objects_) put_object(out.room(object.size), object, ref_width);
    std::size_t offset = 8;
    for (const Object& object : objects_) {
      encoding::put_be(out.room(offset_width), offset, offset_width);
      offset += object.size;
    }
    char* trailer = out.room(32);
    std::memset(trailer, 0, 6);  // unused bytes and the sort version
    trailer += 6;
    *trailer++ = static_cast<char>(offset_width);
    *trailer++ = static_cast<char>(ref_width);
    trailer = encoding::put_be(trailer, objects_.size(), 8);
    trailer = encoding::put_be(trailer, 0, 8);  // the top object is always the first
    encoding::put_be(trailer, objects_end, 8);
  }

  const bool canonical_ = false;
  const KeyFilter leave_out_ = nullptr;
  std::vector<Object> objects_;
  std::vector<std::uint32_t> refs_;
  std::vector<Slot> slots_;
  std::size_t shared_count_ = 0;
  std::vector<std::uint32_t> order_;   // entry orders of the dictionaries being written
  const Dict* last_sorted_ = nullptr;  // the last dictionary whose order was sorted
  std::vector<std::uint32_t> last_order_;
  struct RecentKey {
    const String* key = nullptr;    // in the tree being written
    std::uint32_t id_plus_one = 0;  // 0: none yet
  };
  std::vector<RecentKey> recent_keys_;  // by position, of the last dictionary written
};

}  // namespace

std::string write_binary(const Value& value) {
  encoding::StringOutput out;
  BinaryWriter().write(value, out);
  return out.take();
}

std::string write_binary_canonical(const Value& value, KeyFilter leave_out) {
  encoding::StringOutput out;
  BinaryWriter(leave_out).write(value, out);
  return out.take();
}

std::string write_binary_canonical(std::span<const Value> elements, KeyFilter leave_out) {
  encoding::StringOutput out;
  BinaryWriter(leave_out).write_list(elements, out);
  return out.take();
}

void write_binary_canonical(const Value& value, KeyFilter leave_out, const ByteSink& sink) {
  encoding::SinkOutput out(sink);
  BinaryWriter(leave_out).write(value, out);
}

void write_binary_canonical(std::span<const Value> elements, KeyFilter leave_out,
                            const ByteSink& sink) {
  encoding::SinkOutput out(sink);
  BinaryWriter(leave_out).write_list(elements, out);
}

}  // namespace vt::plist
