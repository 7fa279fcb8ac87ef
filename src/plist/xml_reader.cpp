#include "plist/read.hpp"
#include "plist/reader_support.hpp"

namespace vt::plist {

base::Result<Value> read_xml(std::string_view) {
  return detail::read_failure("XML", "this build cannot read the XML form yet");
}

}  // namespace vt::plist
