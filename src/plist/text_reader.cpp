#include "plist/read.hpp"
#include "plist/reader_support.hpp"

namespace vt::plist {

base::Result<Value> read_text(std::string_view) {
  return detail::read_failure("text", "this build cannot read the text form yet");
}

}  // namespace vt::plist
