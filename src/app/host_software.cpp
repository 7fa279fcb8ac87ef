/*
 * Small stateless helpers that turn a software status into JSON, pull a percentage out of progress
 * text and detect installed Apple packages by folder name.
 */
#include "app/host_software.hpp"

#include "platform/files.hpp"

namespace vt::app {

nlohmann::json serialize_software_status(SoftwareStatus status, HostSystem system) {
  constexpr std::string_view kTexts[] = {"running", "stopped", "notStarted", "missing"};
  // The status value indexes kTexts, so the texts must stay in the enum's order.
  return {{"state", kTexts[static_cast<int>(status)]},
          {"system", system == HostSystem::Linux ? "linux" : "windows"}};
}

std::optional<int> parse_progress_percent(std::string_view text) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // Searches from the end, so the last usable percentage wins: "50% 101%" rejects 101 and gives
  // 50.
  for (std::size_t i = text.size(); i-- > 0;) {
    if (text[i] != '%') continue;
    if (i == 0) return std::nullopt;
    std::size_t start = i;
    while (start > 0 && is_digit(text[start - 1])) --start;
    if (start == i) continue;
    // Read as one byte: a value above 255 is no number at all.
    int value = 0;
    // Stopping above 255 also keeps a long run of digits from overflowing the int.
    for (std::size_t k = start; k < i && value <= 255; ++k) value = value * 10 + (text[k] - '0');
    if (value <= 100) return value;
  }
  return std::nullopt;
}

bool apple_app_package_present(const std::optional<std::filesystem::path>& local_app_data) {
  if (!local_app_data) return false;
  std::error_code error;
  std::filesystem::directory_iterator entries(*local_app_data / "Packages", error);
  if (error) return false;
  for (const auto end = std::filesystem::directory_iterator(); entries != end;
       entries.increment(error)) {
    if (error) return false;
    const std::string name = platform::path_to_utf8(entries->path().filename());
    // The underscore ends the package name, so a longer name with the same start does not match.
    if (name.starts_with("AppleInc.AppleDevices_") || name.starts_with("AppleInc.iTunes_"))
      return true;
  }
  return false;
}

}  // namespace vt::app
