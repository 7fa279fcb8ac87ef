// The XML property-list document around a body, as the writer frames it, for tests
// that compare golden message bytes.
#pragma once

#include <string>
#include <string_view>

namespace vt::testing {

inline std::string xml_plist_document(std::string_view body) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\">\n") +
         std::string(body) + "</plist>\n";
}

}  // namespace vt::testing
