// Snapshot folders for tests, written by the real writer from a layout built in code.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "layout/icon_state.hpp"
#include "plist/write.hpp"
#include "snapshot/snapshot_files.hpp"

namespace vt::snapshot::testing {

inline constexpr std::string_view kTestUdid = "00008110-000A1B2C3D4E5F60";

inline PhoneReading reading_of(layout::IconState lists,
                               std::optional<nlohmann::json> inventory = std::nullopt) {
  PhoneReading reading;
  reading.udid = kTestUdid;
  reading.raw_icon_state = plist::write_binary(plist::Value(lists));
  reading.lists = std::move(lists);
  reading.device = {
      {"BuildVersion", "22A3354"}, {"ProductType", "iPhone15,2"}, {"ProductVersion", "18.0"}};
  reading.metrics = {{"homeScreenIconColumns", 4}, {"homeScreenIconRows", 6}};
  reading.inventory = std::move(inventory);
  return reading;
}

// Writes the snapshot and returns its folder; the data folder must be set.
inline std::filesystem::path write_fixture(PhoneReading reading, std::string_view label = "read") {
  auto written = write_snapshot(std::move(reading), label);
  if (!written) throw std::runtime_error(written.error().message);
  return written->snapshot_dir;
}

}  // namespace vt::snapshot::testing
