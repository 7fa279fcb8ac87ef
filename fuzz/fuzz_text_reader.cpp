// libFuzzer target for the text property-list reader.
#include "plist_fuzz_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vt::fuzz::fuzz_one_input(vt::plist::read_text, data, size);
}
