// UTF-8 checks. Text from the environment, the phone and servers arrives as bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vt::base {

inline constexpr char32_t kReplacementCharacter = 0xfffd;

bool is_valid_utf8(std::string_view bytes);

// Decodes the code point at bytes[pos] and advances pos past it. An ill-formed
// sequence yields U+FFFD and advances by its longest valid prefix (at least one byte).
char32_t next_code_point(std::string_view bytes, std::size_t& pos);

// Appends a code point as UTF-8; surrogates and values above U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// The text itself when it is valid UTF-8, else a copy with U+FFFD for each ill-formed part.
std::string to_valid_utf8(std::string_view bytes);

// The number of code points in the text, each ill-formed part counting as one.
std::size_t count_code_points(std::string_view text);

// The text up to and including its `count`-th code point (all of it when it has no more),
// so a cut never falls inside a character.
std::string_view first_code_points(std::string_view text, std::size_t count);

// What a message quotes of text that someone else sent: its first `count` code points
// followed by "…" when there are more, else the whole text.
inline constexpr std::size_t kExcerptCodePoints = 200;
std::string excerpt(std::string_view text, std::size_t count = kExcerptCodePoints);

}  // namespace vt::base
