// The one conversion from property-list values to JSON: for the front end, snapshot
// files and plans, as a tree of values or written straight as text. It never fails;
// values without a JSON form become null.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/json_writer.hpp"
#include "plist/value.hpp"

namespace vt::plist {

// Arrays keep their order; dictionaries become objects (members sorted by key, as
// every JSON object of the system); booleans, strings and integers as they are; reals
// when finite; dates, data, uids, NaN and infinities are null.
nlohmann::json plist_to_json(const Value& value);

// plist_to_json written straight as text: the same text that writing its result gives,
// in the writer's layout, without the tree.
void write_json(base::JsonWriter& out, const Value& value);

// The dictionary step of plist_to_json: (key, converted value) in the dictionary's order.
std::vector<std::pair<std::string, nlohmann::json>> plist_dict_to_json_entries(const Dict& dict);

}  // namespace vt::plist
