// Snapshot folders for tests, written by the real writer from a layout built in code.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "layout/icon_state.hpp"
#include "plist/write.hpp"
#include "snapshot/snapshot_files.hpp"

namespace vt::snapshot::testing {

inline constexpr std::string_view kTestUdid = "00008110-000A1B2C3D4E5F60";

// The property list that plist_to_json turns into `value`, so tests can give an app
// inventory as JSON. JSON's null has no such list.
inline plist::Value plist_of_json(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      plist::Dict dict;
      for (const auto& [key, member] : value.items()) dict.set(key, plist_of_json(member));
      return dict;
    }
    case nlohmann::json::value_t::array: {
      plist::Array array;
      for (const auto& element : value) array.push_back(plist_of_json(element));
      return array;
    }
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    case nlohmann::json::value_t::boolean:
      return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
      return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float:
      return value.get<double>();
    default:
      throw std::invalid_argument("no property list becomes " + value.dump());
  }
}

inline PhoneReading reading_of(layout::IconState lists,
                               std::optional<nlohmann::json> inventory = std::nullopt) {
  PhoneReading reading;
  reading.udid = kTestUdid;
  reading.raw_icon_state = plist::write_binary(plist::Value(lists));
  reading.lists = std::move(lists);
  reading.device = {
      {"BuildVersion", "22A3354"}, {"ProductType", "iPhone15,2"}, {"ProductVersion", "18.0"}};
  reading.metrics = {{"homeScreenIconColumns", 4}, {"homeScreenIconRows", 6}};
  if (inventory) reading.inventory = plist_of_json(*inventory);
  return reading;
}

// Writes the snapshot and returns its folder; the data folder must be set.
inline std::filesystem::path write_fixture(PhoneReading reading, std::string_view label = "read") {
  auto written = write_snapshot(std::move(reading), label);
  if (!written) throw std::runtime_error(written.error().message);
  return written->snapshot_dir;
}

}  // namespace vt::snapshot::testing
