/*
 * Turns a property-list tree into JSON in two ways: as a nlohmann::json value, or straight into a
 * JsonWriter without building that value first. Both visit the held type and recurse through
 * arrays and dictionaries, so their mappings must be changed together. What JSON cannot express
 * here, such as data, dates and uids, becomes null in both, which loses the difference from one
 * another.
 */
#include "plist/to_json.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vt::plist {

nlohmann::json plist_to_json(const Value& value) {
  return value.visit([](const auto& held) -> nlohmann::json {
    using T = std::decay_t<decltype(held)>;
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                  std::is_same_v<T, std::uint64_t>) {
      return held;
    } else if constexpr (std::is_same_v<T, String>) {
      return held.str();
    } else if constexpr (std::is_same_v<T, double>) {
      // JSON has no form for NaN or infinity.
      return std::isfinite(held) ? nlohmann::json(held) : nlohmann::json(nullptr);
    } else if constexpr (std::is_same_v<T, Array>) {
      nlohmann::json out = nlohmann::json::array();
      for (const Value& element : held) out.push_back(plist_to_json(element));
      return out;
    } else if constexpr (std::is_same_v<T, Dict>) {
      nlohmann::json out = nlohmann::json::object();
      for (auto& [key, converted] : plist_dict_to_json_entries(held)) {
        out[std::move(key)] = std::move(converted);
      }
      return out;
    } else {
      return nullptr;  // data, date, uid
    }
  });
}

void write_json(base::JsonWriter& out, const Value& value) {
  value.visit([&out](const auto& held) {
    using T = std::decay_t<decltype(held)>;
    if constexpr (std::is_same_v<T, bool>) {
      out.boolean(held);
    } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
      out.number(held);
    } else if constexpr (std::is_same_v<T, String>) {
      out.string(held);
    } else if constexpr (std::is_same_v<T, double>) {
      if (std::isfinite(held)) {
        // Goes through nlohmann::json so that a double is handled by the same library as in
        // plist_to_json.
        out.value(nlohmann::json(held));
      } else {
        out.null();
      }
    } else if constexpr (std::is_same_v<T, Array>) {
      out.begin_array();
      for (const Value& element : held) write_json(out, element);
      out.end_array();
    } else if constexpr (std::is_same_v<T, Dict>) {
      // A JSON object's members sort by key, as plist_to_json's do.
      std::vector<const DictEntry*> entries;
      entries.reserve(held.size());
      for (const DictEntry& entry : held) entries.push_back(&entry);
      // Sorts pointers, so neither the entries nor the dictionary itself are copied or reordered.
      // Entries b, a are written as a, b.
      std::ranges::sort(entries, {}, [](const DictEntry* entry) { return entry->key.view(); });
      out.begin_object();
      for (const DictEntry* entry : entries) {
        out.key(entry->key);
        write_json(out, entry->value);
      }
      out.end_object();
    } else {
      out.null();  // data, date, uid
    }
  });
}

// Converts the values but keeps the dictionary's own order, which is lost once plist_to_json puts
// the pairs into a JSON object.
std::vector<std::pair<std::string, nlohmann::json>> plist_dict_to_json_entries(const Dict& dict) {
  std::vector<std::pair<std::string, nlohmann::json>> entries;
  entries.reserve(dict.size());
  for (const DictEntry& entry : dict) entries.emplace_back(entry.key, plist_to_json(entry.value));
  return entries;
}

}  // namespace vt::plist
