// Apple's software on this computer, and the opening of links. The phone is reached
// only through Apple's device service; before looking for a phone the page asks
// whether that software is there and running, and offers to open, install or find
// the Apple Devices app. How each is done depends on the host system, so the commands
// talk to a HostSoftware and never to programs directly.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "device/usbmux.hpp"

namespace vt::app {

enum class SoftwareStatus {
  Running,     // the device service answers
  Stopped,     // the service is installed but does not run
  NotStarted,  // no service, but the app is installed: it has not set it up yet
  Missing,     // neither
};

// The system the program runs on, whose own software the page names in its advice.
enum class HostSystem { Windows, Linux };

// {"state": "running" | "stopped" | "notStarted" | "missing", "system": "windows" | "linux"}
nlohmann::json serialize_software_status(SoftwareStatus status, HostSystem system);

// Receives each new installer percentage, 0 to 100.
using PercentSink = std::function<void(int percent)>;

// How Apple's device service answers a connection within the limit.
using ServiceProbe = std::function<device::UsbmuxAnswer(std::chrono::milliseconds limit)>;
inline constexpr std::chrono::milliseconds kServiceProbeLimit{500};

class HostSoftware {
 public:
  virtual ~HostSoftware() = default;

  virtual HostSystem system() const = 0;

  // HOST "Could not check for Apple's iPhone software" when it cannot be told.
  virtual base::Result<SoftwareStatus> software_status() = 0;

  // APPLE_DEVICES_NOT_FOUND "Apple Devices isn't installed yet." or
  // HOST "Could not open Apple Devices".
  virtual base::Status open_apple_devices() = 0;

  // WINGET_MISSING "This PC can't install apps automatically." or INSTALL_FAILED.
  virtual base::Status install_apple_devices(const PercentSink& on_percent) = 0;

  // Hands a link to the system, which opens it in the user's browser (or in the
  // program registered for its scheme); HOST "Could not open the link". Callers pass
  // only links of their own, never text from the page.
  virtual base::Status open_url_in_browser(const std::string& url) = 0;

  // Opens the Apple Devices app's page in the Microsoft Store;
  // HOST "Could not open the Microsoft Store".
  virtual base::Status open_store_page() = 0;
};

// The HostSoftware of the system this program runs on.
std::shared_ptr<HostSoftware> native_host_software();

// Asks the usbmux service at this process's address (USBMUXD_SOCKET_ADDRESS, else
// the system's own) for a connection.
ServiceProbe usbmux_service_probe();

// Store product of the Apple Devices app.
inline constexpr std::string_view kAppleDevicesProductId = "9NP83LWLPZ9K";
inline constexpr std::string_view kStorePageUrl = "ms-windows-store://pdp/?ProductId=9NP83LWLPZ9K";

// The percentage an installer's output piece ends with: the right-most number of
// 0 to 100 directly followed by '%', or nothing.
std::optional<int> parse_progress_percent(std::string_view text);

// Whether the per-user package folder <local_app_data>/Packages holds the Apple
// Devices or the iTunes app. False when there is no such folder.
bool apple_app_package_present(const std::optional<std::filesystem::path>& local_app_data);

}  // namespace vt::app
