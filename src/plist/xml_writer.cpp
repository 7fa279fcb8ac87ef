#include "plist/write.hpp"

namespace vt::plist {

base::Result<std::string> write_xml(const Value&) {
  return base::fail("INCOMPLETE_READ", "This build cannot write the XML form yet");
}

}  // namespace vt::plist
