// The binary writer (format notes in write.hpp). Two passes: the first numbers the
// objects and shares equal scalars, the second lays them out with references of the
// width that the object count needs.
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "base/utf8.hpp"
#include "plist/write.hpp"

namespace vt::plist {
namespace {

constexpr std::uint8_t kFalse = 0x08, kTrue = 0x09, kInt = 0x10, kReal = 0x20, kDate = 0x33,
                       kData = 0x40, kAscii = 0x50, kUtf16 = 0x60, kUid = 0x80, kArray = 0xa0,
                       kDict = 0xd0;

unsigned width_of(std::uint64_t value) {
  if (value <= 0xff) return 1;
  if (value <= 0xffff) return 2;
  if (value <= 0xffffffff) return 4;
  return 8;
}

void put_be(std::string& out, std::uint64_t value, unsigned width) {
  for (unsigned shift = width * 8; shift > 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> (shift - 8)) & 0xff));
  }
}

// An integer of 1, 2, 4 or 8 bytes: the marker's low nibble is log2 of the width.
void put_int_object(std::string& out, std::uint64_t value, unsigned width) {
  static constexpr std::uint8_t kLog2[] = {0, 0, 1, 0, 2, 0, 0, 0, 3};
  out.push_back(static_cast<char>(kInt | kLog2[width]));
  put_be(out, value, width);
}

void put_marker(std::string& out, std::uint8_t marker, std::size_t count) {
  if (count < 15) {
    out.push_back(static_cast<char>(marker | count));
    return;
  }
  out.push_back(static_cast<char>(marker | 0x0f));
  put_int_object(out, count, width_of(count));
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<std::uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

void put_string(std::string& out, std::string_view text) {
  if (is_ascii(text)) {
    put_marker(out, kAscii, text.size());
    out.append(text);
    return;
  }
  std::u16string units;
  units.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = base::next_code_point(text, pos);
    if (cp < 0x10000) {
      units.push_back(static_cast<char16_t>(cp));
    } else {
      units.push_back(static_cast<char16_t>(0xd800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xdc00 + ((cp - 0x10000) & 0x3ff)));
    }
  }
  put_marker(out, kUtf16, units.size());
  for (const char16_t unit : units) put_be(out, unit, 2);
}

class BinaryWriter {
 public:
  std::string write(const Value& root) {
    add(root);
    return lay_out();
  }

 private:
  // One numbered object: a value, or a dictionary key (a string without a Value).
  struct Object {
    const Value* value;
    const std::string* key;
    std::size_t first_ref;
  };

  std::uint32_t new_object(const Value* value, const std::string* key) {
    objects_.push_back(Object{value, key, 0});
    return static_cast<std::uint32_t>(objects_.size() - 1);
  }

  std::uint32_t shared(std::unordered_map<std::uint64_t, std::uint32_t>& seen, std::uint64_t bits,
                       const Value& value) {
    const auto [it, inserted] = seen.try_emplace(bits, 0);
    if (inserted) it->second = new_object(&value, nullptr);
    return it->second;
  }

  std::uint32_t shared_text(std::unordered_map<std::string_view, std::uint32_t>& seen,
                            std::string_view bytes, const Value* value, const std::string* key) {
    const auto [it, inserted] = seen.try_emplace(bytes, 0);
    if (inserted) it->second = new_object(value, key);
    return it->second;
  }

  std::uint32_t add(const Value& value) {
    switch (value.kind()) {
      case Kind::Bool:
        return shared(bools_, *value.as_bool(), value);
      case Kind::Int:
        return shared(ints_, static_cast<std::uint64_t>(*value.as_int64()), value);
      case Kind::UInt: {
        const std::uint64_t number = *value.as_uint64();
        // Values that fit a signed integer are written exactly as an Int would be.
        if (number <= static_cast<std::uint64_t>(INT64_MAX)) return shared(ints_, number, value);
        return shared(wide_ints_, number, value);
      }
      case Kind::Real:
        return shared(reals_, std::bit_cast<std::uint64_t>(*value.as_real()), value);
      case Kind::Date:
        return shared(dates_, value.as_date()->bits, value);
      case Kind::Uid:
        return shared(uids_, value.as_uid()->value, value);
      case Kind::String:
        return shared_text(strings_, *value.as_string(), &value, nullptr);
      case Kind::Data: {
        const Data& data = *value.as_data();
        const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
        return shared_text(datas_, bytes, &value, nullptr);
      }
      case Kind::Array:
        return add_array(value);
      case Kind::Dict:
        return add_dict(value);
    }
    return 0;
  }

  std::uint32_t add_array(const Value& value) {
    const Array& array = *value.as_array();
    const std::uint32_t id = new_object(&value, nullptr);
    const std::size_t first = refs_.size();
    objects_[id].first_ref = first;
    refs_.resize(first + array.size());
    for (std::size_t i = 0; i < array.size(); ++i) refs_[first + i] = add(array[i]);
    return id;
  }

  std::uint32_t add_dict(const Value& value) {
    const Dict& dict = *value.as_dict();
    const std::uint32_t id = new_object(&value, nullptr);
    const std::size_t count = dict.size();
    const std::size_t first = refs_.size();
    objects_[id].first_ref = first;
    refs_.resize(first + 2 * count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& key = dict.entry(i).key;
      refs_[first + i] = shared_text(strings_, key, nullptr, &key);
    }
    for (std::size_t i = 0; i < count; ++i) refs_[first + count + i] = add(dict.entry(i).value);
    return id;
  }

  void put_object(std::string& out, const Object& object, unsigned ref_width) const {
    if (object.key != nullptr) return put_string(out, *object.key);
    const Value& value = *object.value;
    const auto put_refs = [&](std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) put_be(out, refs_[object.first_ref + i], ref_width);
    };
    switch (value.kind()) {
      case Kind::Bool:
        out.push_back(static_cast<char>(*value.as_bool() ? kTrue : kFalse));
        return;
      case Kind::Int: {
        const std::int64_t number = *value.as_int64();
        const auto bits = static_cast<std::uint64_t>(number);
        return put_int_object(out, bits, number < 0 ? 8 : width_of(bits));
      }
      case Kind::UInt: {
        const std::uint64_t number = *value.as_uint64();
        if (number <= static_cast<std::uint64_t>(INT64_MAX)) {
          return put_int_object(out, number, width_of(number));
        }
        // Beyond the signed range: a 16-byte integer whose upper half is zero.
        out.push_back(static_cast<char>(kInt | 4));
        put_be(out, 0, 8);
        return put_be(out, number, 8);
      }
      case Kind::Real:
        out.push_back(static_cast<char>(kReal | 3));
        return put_be(out, std::bit_cast<std::uint64_t>(*value.as_real()), 8);
      case Kind::Date:
        out.push_back(static_cast<char>(kDate));
        return put_be(out, value.as_date()->bits, 8);
      case Kind::Uid: {
        const std::uint64_t number = value.as_uid()->value;
        const unsigned width = width_of(number);
        out.push_back(static_cast<char>(kUid | (width - 1)));
        return put_be(out, number, width);
      }
      case Kind::String:
        return put_string(out, *value.as_string());
      case Kind::Data: {
        const Data& data = *value.as_data();
        put_marker(out, kData, data.size());
        out.append(reinterpret_cast<const char*>(data.data()), data.size());
        return;
      }
      case Kind::Array: {
        const std::size_t count = value.as_array()->size();
        put_marker(out, kArray, count);
        return put_refs(count);
      }
      case Kind::Dict: {
        const std::size_t count = value.as_dict()->size();
        put_marker(out, kDict, count);
        return put_refs(2 * count);
      }
    }
  }

  std::string lay_out() const {
    const unsigned ref_width = width_of(objects_.size() - 1);
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const Object& object : objects_) {
      offsets.push_back(out.size());
      put_object(out, object, ref_width);
    }
    const std::uint64_t table_offset = out.size();
    const unsigned offset_width = width_of(offsets.back());
    for (const std::uint64_t offset : offsets) put_be(out, offset, offset_width);
    out.append(6, '\0');  // unused bytes and the sort version
    out.push_back(static_cast<char>(offset_width));
    out.push_back(static_cast<char>(ref_width));
    put_be(out, objects_.size(), 8);
    put_be(out, 0, 8);  // the top object is always the first
    put_be(out, table_offset, 8);
    return out;
  }

  std::vector<Object> objects_;
  std::vector<std::uint32_t> refs_;
  std::unordered_map<std::uint64_t, std::uint32_t> bools_, ints_, wide_ints_, reals_, dates_, uids_;
  std::unordered_map<std::string_view, std::uint32_t> strings_, datas_;
};

}  // namespace

std::string write_binary(const Value& value) {
  return BinaryWriter().write(value);
}

}  // namespace vt::plist
