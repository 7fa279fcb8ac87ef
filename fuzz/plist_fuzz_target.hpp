// The shared body of the reader fuzz targets: read the input with one reader and,
// when it reads, check that what our writers make of it reads back and re-encodes to
// the same bytes. Any crash, sanitizer report or broken round trip is a finding.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plist/read.hpp"
#include "plist/write.hpp"

namespace vt::fuzz {

template <typename Reader>
int fuzz_one_input(Reader reader, const std::uint8_t* data, std::size_t size) {
  const auto value = reader(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  const std::string binary = plist::write_binary(*value);
  const auto again = plist::read_binary(binary);
  if (!again || plist::write_binary(*again) != binary) std::abort();
  if (const auto xml = plist::write_xml(*value)) {
    if (!plist::read_xml(*xml)) std::abort();
  }
  return 0;
}

}  // namespace vt::fuzz
