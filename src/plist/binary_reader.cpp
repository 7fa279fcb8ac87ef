// The binary reader. Every offset, count and reference is checked against the input
// before it is followed; containers on the current path are marked so that a reference
// cycle is refused; the number of objects produced may not exceed the input's size
// (each reference takes at least one byte), and the bytes of strings and data produced,
// counted again at every reference, may not exceed 256 times the input (at least 1 MiB,
// at most 64 MiB). Together they stop shared objects from expanding a small input into
// a huge tree; a real reply shares only short keys and stays within a few times its size.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/utf8.hpp"
#include "plist/read.hpp"
#include "plist/reader_support.hpp"

namespace vt::plist {
namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;
constexpr std::uint64_t kExpansionFactor = 256;
constexpr std::uint64_t kMinExpansionBytes = 1 << 20;

std::uint64_t expansion_budget(std::size_t input) {
  return std::clamp<std::uint64_t>(kExpansionFactor * input, kMinExpansionBytes, kMaxInputBytes);
}

class BinaryReader {
 public:
  explicit BinaryReader(std::string_view bytes)
      : data_(reinterpret_cast<const std::uint8_t*>(bytes.data())), size_(bytes.size()) {}

  base::Result<Value> read() {
    if (!read_trailer()) return detail::read_failure("binary", error_);
    on_path_.assign(count_, 0);
    Value root = false;
    object(top_, 1, root);
    if (!error_.empty()) return detail::read_failure("binary", error_);
    return root;
  }

 private:
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // The big-endian number of `width` bytes at `pos`; one load where eight bytes follow.
  std::uint64_t be(std::size_t pos, unsigned width) const {
    if (width >= 1 && width <= 8 && size_ - pos >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, data_ + pos, 8);
      return std::byteswap(word) >> (64 - 8 * width);
    }
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = (value << 8) | data_[pos + i];
    return value;
  }

  bool read_trailer() {
    if (size_ < kHeaderSize + kTrailerSize + 1) return fail("too short for a binary property list");
    const std::size_t trailer = size_ - kTrailerSize;
    offset_width_ = data_[trailer + 6];
    ref_width_ = data_[trailer + 7];
    count_ = be(trailer + 8, 8);
    top_ = be(trailer + 16, 8);
    table_ = be(trailer + 24, 8);
    if (offset_width_ < 1 || offset_width_ > 8 || ref_width_ < 1 || ref_width_ > 8) {
      return fail("offset or reference width out of range");
    }
    if (table_ <= kHeaderSize || table_ > trailer) return fail("offset table out of range");
    if (count_ == 0 || count_ > (trailer - table_) / offset_width_) {
      return fail("object count beyond the input");
    }
    if (top_ >= count_) return fail("top object out of range");
    return true;
  }

  // Where a count of elements or bytes starts and how many there are; the count is
  // either in the marker's low nibble or, at 0xF, an integer object that follows.
  bool read_count(std::size_t& pos, unsigned low, std::uint64_t unit, std::uint64_t& count) {
    count = low;
    if (low == 0x0f) {
      if (pos >= table_) return fail("count out of range");
      const std::uint8_t marker = data_[pos];
      if ((marker & 0xf0) != 0x10 || (marker & 0x0f) > 3) return fail("malformed count");
      const unsigned width = 1u << (marker & 0x0f);
      if (width > table_ - pos - 1) return fail("count out of range");
      count = be(pos + 1, width);
      pos += 1 + width;
    }
    if (count > (table_ - pos) / unit) return fail("length beyond the input");
    return true;
  }

  bool spend(std::uint64_t objects) {
    if (objects > budget_) return fail("objects expand beyond the size of the input");
    budget_ -= objects;
    return true;
  }

  // Charged before a string or data object is copied out, each time it is referenced.
  bool spend_bytes(std::uint64_t bytes) {
    if (bytes > byte_budget_) return fail("strings and data expand beyond 256 times the input");
    byte_budget_ -= bytes;
    return true;
  }

  std::size_t offset_of(std::uint64_t index) {
    const std::uint64_t offset = be(table_ + index * offset_width_, offset_width_);
    if (offset < kHeaderSize || offset >= table_) {
      fail("object offset out of range");
      return 0;
    }
    return offset;
  }

  std::uint64_t ref_at(std::size_t pos) {
    const std::uint64_t ref = be(pos, ref_width_);
    if (ref >= count_) fail("object reference out of range");
    return ref;
  }

  // Each object is built where it is kept, in the element or entry already placed for
  // it, so that no string or container is moved on its way into the tree. On a failure
  // `out` holds whatever was read so far; the caller discards the tree.
  void object(std::uint64_t index, std::size_t depth, Value& out) {
    const std::size_t offset = offset_of(index);
    if (offset == 0) return;
    const std::uint8_t marker = data_[offset];
    const unsigned low = marker & 0x0f;
    std::size_t pos = offset + 1;
    switch (marker >> 4) {
      case 0x0:
        if (marker != 0x08 && marker != 0x09) break;
        out = marker == 0x09;
        return;
      case 0x1:
        out = integer(pos, low);
        return;
      case 0x2:
        out = real(pos, low);
        return;
      case 0x3:
        if (low != 3) break;
        if (table_ - pos < 8) {
          fail("date beyond the input");
          return;
        }
        out = Date{be(pos, 8)};
        return;
      case 0x4: {
        std::uint64_t count = 0;
        if (!read_count(pos, low, 1, count) || !spend_bytes(count)) return;
        out = Data(data_ + pos, data_ + pos + count);
        return;
      }
      case 0x5:
      case 0x6:
        out = String();
        string_at(pos, marker, *out.as_string());
        return;
      case 0x8:
        if (low + 1u > 8) {
          fail("uid wider than 64 bits");
        } else if (table_ - pos < low + 1u) {
          fail("uid beyond the input");
        } else {
          out = Uid{be(pos, low + 1)};
        }
        return;
      case 0xa:
        array(index, pos, low, depth, out);
        return;
      case 0xd:
        dict(index, pos, low, depth, out);
        return;
      default:
        break;
    }
    fail("unsupported object type " + std::to_string(marker >> 4));
  }

  Value integer(std::size_t pos, unsigned low) {
    if (low > 4) return fail("integer wider than 64 bits");
    const unsigned width = 1u << low;
    if (table_ - pos < width) return fail("integer beyond the input");
    if (width < 8) return static_cast<std::int64_t>(be(pos, width));
    if (width == 8) return static_cast<std::int64_t>(be(pos, 8));
    // A 16-byte two's-complement integer: kept only when its value fits 64 bits.
    const std::uint64_t high = be(pos, 8);
    const std::uint64_t value = be(pos + 8, 8);
    if (high == 0) return value;
    if (high == UINT64_MAX && value > static_cast<std::uint64_t>(INT64_MAX)) {
      return static_cast<std::int64_t>(value);
    }
    return fail("integer wider than 64 bits");
  }

  Value real(std::size_t pos, unsigned low) {
    if (low == 2 && table_ - pos >= 4) {
      return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(be(pos, 4))));
    }
    if (low == 3 && table_ - pos >= 8) return std::bit_cast<double>(be(pos, 8));
    return fail("malformed real");
  }

  // Texts that are not plain ASCII are decoded into a buffer kept for the whole read.
  bool string_at(std::size_t pos, std::uint8_t marker, String& out) {
    const bool wide = (marker >> 4) == 0x6;
    std::uint64_t count = 0;
    if (!read_count(pos, marker & 0x0f, wide ? 2 : 1, count)) return false;
    const std::uint8_t* begin = data_ + pos;
    if (!wide && is_ascii(begin, count)) {
      if (!spend_bytes(count)) return false;
      out = std::string_view(reinterpret_cast<const char*>(begin), count);
      return true;
    }
    decoded_.clear();
    if (!(wide ? utf16_to_utf8(begin, count, decoded_) : ascii_repair(begin, count, decoded_))) {
      return false;
    }
    out = std::string_view(decoded_);
    return true;
  }

  bool utf16_to_utf8(const std::uint8_t* begin, std::uint64_t count, std::string& out) {
    // A UTF-16 unit becomes at most three bytes of UTF-8.
    if (!spend_bytes(3 * count)) return false;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      const char32_t unit = (char32_t{begin[2 * i]} << 8) | begin[2 * i + 1];
      if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < count) {
        const char32_t next = (char32_t{begin[2 * i + 2]} << 8) | begin[2 * i + 3];
        if (next >= 0xdc00 && next <= 0xdfff) {
          base::append_utf8(out, 0x10000 + ((unit - 0xd800) << 10) + (next - 0xdc00));
          ++i;
          continue;
        }
      }
      base::append_utf8(out, unit);  // a lone surrogate becomes U+FFFD
    }
    return true;
  }

  // Eight bytes at a time: strings are most of a reply.
  static bool is_ascii(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t high_bits = 0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + i, 8);
      high_bits |= word;
    }
    for (; i < count; ++i) high_bits |= bytes[i];
    return (high_bits & 0x8080808080808080u) == 0;
  }

  // Bytes above 0x7f have no meaning in an ASCII string: each becomes U+FFFD, three
  // bytes, and is charged as such. Runs of ASCII are copied whole.
  bool ascii_repair(const std::uint8_t* bytes, std::size_t count, std::string& out) {
    const auto high = static_cast<std::size_t>(
        std::count_if(bytes, bytes + count, [](std::uint8_t b) { return b >= 0x80; }));
    if (!spend_bytes(count + 2 * high)) return false;
    out.clear();
    out.reserve(count + 2 * high);
    std::size_t run = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[i] < 0x80) continue;
      out.append(reinterpret_cast<const char*>(bytes + run), i - run);
      base::append_utf8(out, base::kReplacementCharacter);
      run = i + 1;
    }
    out.append(reinterpret_cast<const char*>(bytes + run), count - run);
    return true;
  }

  bool enter(std::uint64_t index, std::size_t depth) {
    if (depth > kMaxDepth) return fail("nesting deeper than 512 levels");
    if (on_path_[index] != 0) return fail("reference cycle");
    on_path_[index] = 1;
    return true;
  }

  void array(std::uint64_t index, std::size_t pos, unsigned low, std::size_t depth, Value& out) {
    std::uint64_t count = 0;
    if (!read_count(pos, low, ref_width_, count) || !spend(count) || !enter(index, depth)) return;
    out = Array();
    Array& array = *out.as_array();
    // Reserved whole, so the references to elements being filled stay valid.
    array.reserve(count);
    for (std::uint64_t i = 0; i < count && error_.empty(); ++i) {
      const std::uint64_t ref = ref_at(pos + i * ref_width_);
      if (!error_.empty()) break;
      object(ref, depth + 1, array.emplace_back(false));
    }
    on_path_[index] = 0;
  }

  void dict(std::uint64_t index, std::size_t pos, unsigned low, std::size_t depth, Value& out) {
    std::uint64_t count = 0;
    if (!read_count(pos, low, 2 * std::uint64_t{ref_width_}, count) || !spend(2 * count) ||
        !enter(index, depth)) {
      return;
    }
    out = Dict();
    Dict& dict = *out.as_dict();
    dict.reserve(count);
    const std::size_t values = pos + count * ref_width_;
    for (std::uint64_t i = 0; i < count && error_.empty(); ++i) {
      String key;
      if (!key_at(ref_at(pos + i * ref_width_), key)) break;
      const std::uint64_t ref = ref_at(values + i * ref_width_);
      if (!error_.empty()) break;
      // A repeated key keeps its first place and takes the later value, as set has it.
      object(ref, depth + 1, dict.set(std::move(key), false));
    }
    on_path_[index] = 0;
  }

  bool key_at(std::uint64_t index, String& key) {
    if (!error_.empty()) return false;
    const std::size_t offset = offset_of(index);
    if (offset == 0) return false;
    const std::uint8_t marker = data_[offset];
    if ((marker >> 4) != 0x5 && (marker >> 4) != 0x6) return fail("dictionary key is not a string");
    return string_at(offset + 1, marker, key);
  }

  const std::uint8_t* data_;
  std::size_t size_;
  unsigned offset_width_ = 0;
  unsigned ref_width_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t top_ = 0;
  std::uint64_t table_ = 0;
  std::uint64_t budget_ = size_;
  std::uint64_t byte_budget_ = expansion_budget(size_);
  std::vector<std::uint8_t> on_path_;
  std::string decoded_;
  std::string error_;
};

}  // namespace

base::Result<Value> read_binary(std::string_view bytes) {
  if (bytes.size() > kMaxInputBytes) return detail::read_failure("binary", "input over 64 MiB");
  if (!bytes.starts_with("bplist00")) return detail::read_failure("binary", "no bplist00 header");
  return detail::guard_allocation("binary", [&] { return BinaryReader(bytes).read(); });
}

}  // namespace vt::plist
