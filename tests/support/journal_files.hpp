// The journal files a commit leaves for a phone under the data folder, read back.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "store/device_ref.hpp"

namespace vt::testing {

// Every journal of the phone, each parsed; none when the folder is missing.
inline std::vector<nlohmann::json> read_journals(const std::filesystem::path& data_dir,
                                                 std::string_view udid) {
  std::vector<nlohmann::json> out;
  const auto folder = data_dir / "devices" / store::make_device_ref(udid) / "journal";
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    out.push_back(nlohmann::json::parse(in));
  }
  return out;
}

// The states of the events of the one journal; none unless there is exactly one.
inline std::vector<std::string> journal_states(const std::vector<nlohmann::json>& journals) {
  std::vector<std::string> out;
  if (journals.size() != 1) return out;
  for (const auto& event : journals[0]["events"]) out.push_back(event["state"]);
  return out;
}

}  // namespace vt::testing
