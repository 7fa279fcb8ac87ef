/*
 * Decides how the Linux desktop answers for Apple's software and starts xdg-open for links. A
 * status check first asks the injected service probe, then looks on disk for the usbmuxd program
 * if the system's own address is used. A link goes through find_on_path to get a full program
 * path, which the setup's runner starts detached. The setup is fixed at construction, so each call
 * works from the same PATH text and address choice, while the probe and the disk are consulted
 * afresh.
 */
#include "app/host_software_linux.hpp"

#include <unistd.h>

#include <algorithm>

namespace vt::app {
namespace {

// A directory can pass the X_OK test too, so the file type is checked as well. The error_code
// overload turns an unreadable or absent path into false instead of an exception.
bool is_executable_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

class LinuxHostSoftware final : public HostSoftware {
 public:
  explicit LinuxHostSoftware(LinuxHostSetup setup) : setup_(std::move(setup)) {}

  HostSystem system() const override { return HostSystem::Linux; }

  // usbmuxd that is not running is the everyday state with no phone plugged in (the
  // system starts it for the first one); a socket that is listened on but does not
  // answer is a daemon in trouble.
  base::Result<SoftwareStatus> software_status() override {
    const auto answer = setup_.service_answers(kServiceProbeLimit);
    // An answer settles the matter before the disk is looked at, so a usbmuxd installed in an
    // unlisted folder still counts as Running.
    if (answer == device::UsbmuxAnswer::kAnswers) return SoftwareStatus::Running;
    if (setup_.system_address && !usbmuxd_installed()) return SoftwareStatus::Missing;
    return answer == device::UsbmuxAnswer::kNoPhone ? SoftwareStatus::Running
                                                    : SoftwareStatus::Stopped;
  }

  base::Status open_apple_devices() override {
    return base::fail(base::ErrorCode::AppleDevicesNotFound, "Apple Devices isn't installed yet.");
  }

  base::Status install_apple_devices(const PercentSink&) override {
    return base::fail(base::ErrorCode::WingetMissing, "This PC can't install apps automatically.");
  }

  base::Status open_url_in_browser(const std::string& url) override {
    const auto opener = find_on_path(setup_.search_path, "xdg-open");
    if (!opener || !setup_.runner->start_detached({*opener, {url}}))
      return base::fail(base::ErrorCode::Host, "Could not open the link");
    return base::ok();
  }

  base::Status open_store_page() override {
    return base::fail(base::ErrorCode::Host, "Could not open the Microsoft Store");
  }

 private:
  bool usbmuxd_installed() const {
    return std::ranges::any_of(setup_.usbmuxd_programs, is_executable_file);
  }

  LinuxHostSetup setup_;
};

}  // namespace

std::optional<std::filesystem::path> find_on_path(std::string_view search_path,
                                                  std::string_view name) {
  std::size_t start = 0;
  while (start <= search_path.size()) {
    // For "/a:/b" the first round takes "/a" and continues at 3. The second finds no colon, ends
    // at the size, 5, and sets start to 6, which stops the loop.
    const std::size_t end = std::min(search_path.find(':', start), search_path.size());
    const std::filesystem::path folder(search_path.substr(start, end - start));
    start = end + 1;
    if (!folder.is_absolute()) continue;
    const auto candidate = folder / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::unique_ptr<HostSoftware> make_linux_host_software(LinuxHostSetup setup) {
  return std::make_unique<LinuxHostSoftware>(std::move(setup));
}

}  // namespace vt::app
