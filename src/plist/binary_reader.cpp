#include "plist/read.hpp"
#include "plist/reader_support.hpp"

namespace vt::plist {

base::Result<Value> read_binary(std::string_view) {
  return detail::read_failure("binary", "this build cannot read the binary form yet");
}

}  // namespace vt::plist
