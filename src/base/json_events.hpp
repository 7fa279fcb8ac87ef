// A JSON document read as a stream of events, for a reader that wants a few of a large
// document's values and no tree of it. It accepts exactly the documents nlohmann's
// parser accepts (RFC 8259: one value, optionally after a UTF-8 byte order mark; texts
// valid UTF-8 with every escape and surrogate pair well formed), reads containers with a
// stack of its own however deep they nest, and hands out texts as views: into the
// document itself when a text holds no escape, which is the common case, so that reading
// a snapshot's inventory of thousands of records allocates next to nothing.
#pragma once

#include <string_view>

namespace vt::base {

class JsonEvents {
 public:
  virtual ~JsonEvents() = default;

  // Each returns false to stop the reading, which then fails. A view holds until the
  // next event.
  virtual bool begin_object() = 0;
  virtual bool end_object() = 0;
  virtual bool begin_array() = 0;
  virtual bool end_array() = 0;
  virtual bool key(std::string_view name) = 0;
  virtual bool string(std::string_view text) = 0;
  virtual bool null() = 0;
  // A number, true or false.
  virtual bool other_scalar() = 0;
};

// False when `text` is not one JSON document, or when `events` stopped the reading. The
// events before a syntax error have been delivered.
bool read_json_events(std::string_view text, JsonEvents& events);

}  // namespace vt::base
