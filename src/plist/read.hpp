// Property-list readers: the binary form ("bplist00"), the XML form and the old text
// form of braces and parentheses. Every reader takes untrusted bytes (the phone, files
// on disk) and answers a value or an error, never a crash: input over 64 MiB, nesting
// deeper than 512, reference cycles, counts, offsets and lengths outside the input are
// all refused. Text that is not valid UTF-8 or UTF-16 is decoded with U+FFFD.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.hpp"
#include "plist/value.hpp"

namespace vt::plist {

inline constexpr std::size_t kMaxInputBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxDepth = 512;

// The form is picked from the bytes: binary when they begin with "bplist00", XML when
// they begin (after a byte-order mark and white space) with markup, the text form
// otherwise. Fewer than eight bytes are never a property list.
base::Result<Value> read_plist(std::string_view bytes);

base::Result<Value> read_binary(std::string_view bytes);
base::Result<Value> read_xml(std::string_view bytes);
base::Result<Value> read_text(std::string_view bytes);

}  // namespace vt::plist
