// The text of a property list: its string values and dictionary keys. Texts are short and
// there are many of them (an icon-state element holds five keys or more and its bundle
// identifiers, most longer than std::string keeps in place), so a text of up to 31 bytes
// is held inside the object and only a longer one takes an allocation of its own.
#pragma once

#include <fmt/core.h>

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace vt::plist {

class String {
 public:
  static constexpr std::size_t kInlineCapacity = 31;

  String() noexcept { clear_bytes(); }
  String(std::string_view text) { assign(text); }
  String(const std::string& text) : String(std::string_view(text)) {}
  String(const char* text) : String(std::string_view(text)) {}
  String(const String& other) {
    if (other.on_heap()) {
      assign(other.view());
    } else {
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    }
  }
  String(String&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.clear_bytes();
  }
  String& operator=(const String& other) {
    if (this != &other) {
      String copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  String& operator=(String&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.clear_bytes();
    }
    return *this;
  }
  // Writes the text in place, with no temporary to move from unless it is this one's own.
  String& operator=(std::string_view text) {
    const std::string_view held = view();
    const std::less<const char*> before;
    if (!text.empty() && !before(text.data(), held.data()) &&
        before(text.data(), held.data() + held.size())) {
      return *this = String(text);
    }
    release();
    assign(text);
    return *this;
  }
  ~String() { release(); }

  std::string_view view() const noexcept {
    if (!on_heap()) return {bytes_, static_cast<std::size_t>(bytes_[kTag])};
    return {heap_data(), heap_size()};
  }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }

  // Against another String or any text, by bytes. A text held in place is compared a
  // word at a time, its length and first word first, which tells most keys of a
  // dictionary apart at once.
  friend bool operator==(const String& a, std::string_view b) noexcept {
    if (a.on_heap()) return a.view() == b;
    const std::size_t size = b.size();
    if (static_cast<unsigned char>(a.bytes_[kTag]) != size) return false;
    if (size < 8) {
      if (size >= 4)
        return same_bytes<4>(a.bytes_, b.data()) &&
               same_bytes<4>(a.bytes_ + size - 4, b.data() + size - 4);
      for (std::size_t i = 0; i < size; ++i) {
        if (a.bytes_[i] != b[i]) return false;
      }
      return true;
    }
    // Words at 0, 8 and 16 as far as they fit, then the last word, overlapping them.
    for (std::size_t at = 0; at + 8 < size; at += 8) {
      if (!same_bytes<8>(a.bytes_ + at, b.data() + at)) return false;
    }
    return same_bytes<8>(a.bytes_ + size - 8, b.data() + size - 8);
  }

  // The same as == when `probe` is held in place (at most kInlineCapacity bytes), as one
  // comparison of the whole objects, whose unused bytes are zero: for lookups that try
  // many keys against one.
  bool equals_inline(const String& probe) const noexcept {
    return std::memcmp(bytes_, probe.bytes_, sizeof bytes_) == 0;
  }
  friend std::strong_ordering operator<=>(const String& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  // Two Strings, without the conversion that would make either form above a candidate.
  template <std::same_as<String> Other>
  friend bool operator==(const String& a, const Other& b) noexcept {
    return a == b.view();
  }
  template <std::same_as<String> Other>
  friend std::strong_ordering operator<=>(const String& a, const Other& b) noexcept {
    return a.view() <=> b.view();
  }

 private:
  // The last byte tells where the text is: its length when held in place (the bytes
  // after it zero), kOnHeap when the first sixteen bytes hold a pointer to it and its
  // length.
  static constexpr std::size_t kTag = kInlineCapacity;
  static constexpr char kOnHeap = static_cast<char>(0xff);

  template <std::size_t kWidth>
  static bool same_bytes(const char* a, const char* b) noexcept {
    using Word = std::conditional_t<kWidth == 8, std::uint64_t, std::uint32_t>;
    Word x = 0;
    Word y = 0;
    std::memcpy(&x, a, kWidth);
    std::memcpy(&y, b, kWidth);
    return x == y;
  }

  bool on_heap() const noexcept { return bytes_[kTag] == kOnHeap; }
  void clear_bytes() noexcept { std::memset(bytes_, 0, sizeof bytes_); }
  const char* heap_data() const noexcept {
    const char* data = nullptr;
    std::memcpy(&data, bytes_, sizeof data);
    return data;
  }
  std::size_t heap_size() const noexcept {
    std::size_t size = 0;
    std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
    return size;
  }

  void assign(std::string_view text) {
    clear_bytes();
    if (text.size() <= kInlineCapacity) {
      if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
      bytes_[kTag] = static_cast<char>(text.size());
      return;
    }
    char* data = new char[text.size()];
    std::memcpy(data, text.data(), text.size());
    const std::size_t size = text.size();
    std::memcpy(bytes_, &data, sizeof data);
    std::memcpy(bytes_ + sizeof data, &size, sizeof size);
    bytes_[kTag] = kOnHeap;
  }

  void release() noexcept {
    if (on_heap()) delete[] heap_data();
  }

  alignas(8) char bytes_[kInlineCapacity + 1];
};

}  // namespace vt::plist

// Formats as its text. {fmt} 10 and later format only the types it knows or is told of,
// and no longer through the conversion to std::string_view.
template <>
struct fmt::formatter<vt::plist::String> : fmt::formatter<fmt::string_view> {
  auto format(const vt::plist::String& text, fmt::format_context& context) const {
    return fmt::formatter<fmt::string_view>::format(text.view(), context);
  }
};
