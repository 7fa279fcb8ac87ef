/*
 * Carries out each host command on Windows by running one or two system programs and turning their
 * output and exit codes into a status or an error. Queries and the installer are waited for under
 * the setup's time limits; windows and links are started detached, so success there means no more
 * than that the program started. Text printed by PowerShell passes an identifier check before it
 * reaches explorer.exe. Program paths, probe, limits and runner come in through the setup, which
 * lets the same logic run against other programs.
 */
#include "app/host_software_windows.hpp"

#include "base/trim.hpp"

namespace vt::app {
namespace {

using platform::ProcessError;
using platform::ProcessSpec;

constexpr std::string_view kServiceName = "Apple Mobile Device Service";
// sc.exe exits with the Win32 error number, and this one means that no such service is registered.
constexpr platform::ExitCode kServiceDoesNotExist = 1060;
// winget's answer when the package is already installed: as good as a fresh install.
constexpr platform::ExitCode kWingetAlreadyInstalled = 0x8A15002B;

// Prints the Start-menu identifier of Apple Devices, else of iTunes, else nothing.
constexpr std::string_view kStartAppsScript =
    "$apps = Get-StartApps; ('Apple Devices', 'iTunes' | ForEach-Object { $n = $_; $apps | "
    "Where-Object { $_.Name -eq $n } } | Select-Object -First 1).AppID";

// Shared by a query that could not finish and one that ended in an unexpected code, so callers see
// one error for both.
constexpr std::string_view kCheckFailed = "Could not check for Apple's iPhone software";
constexpr std::string_view kNotInstalled = "Apple Devices isn't installed yet.";
constexpr std::string_view kInstallFailed = "Apple Devices couldn't be installed automatically.";

// An identifier goes into explorer's argument, so it may hold nothing that could
// make that argument mean something else.
bool is_app_identifier(std::string_view text) {
  // An empty identifier would leave "shell:AppsFolder\" alone, which names the folder of all apps
  // and not one app.
  if (text.empty()) return false;
  for (const char c : text) {
    // The ranges are spelled out because isalnum depends on the locale and is undefined for
    // negative char values. "Apple.Devices!App" passes, while "a\b!App" stops at the backslash.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-' || c == '!';
    if (!ok) return false;
  }
  return true;
}

class WindowsHostSoftware final : public HostSoftware {
 public:
  explicit WindowsHostSoftware(WindowsHostSetup setup) : setup_(std::move(setup)) {}

  HostSystem system() const override { return HostSystem::Windows; }

  base::Result<SoftwareStatus> software_status() override {
    // Any other answer, kNoPhone included, leaves open whether the service is stopped or not
    // installed, so sc.exe is asked next.
    if (setup_.service_answers(kServiceProbeLimit) == device::UsbmuxAnswer::kAnswers)
      return SoftwareStatus::Running;
    const ProcessSpec query{setup_.programs.sc, {"query", std::string(kServiceName)}};
    const auto answer = runner().capture(query, setup_.limits.service_query);
    if (!answer) return base::fail(base::ErrorCode::Host, kCheckFailed);
    // The output counts only after exit code 0: RUNNING printed along with code 1 is still a
    // failed check.
    if (answer->exit_code == 0) {
      // Searching the raw bytes finds what a lossy UTF-8 decoding would: invalid
      // bytes never swallow an ASCII letter.
      return answer->output.find("RUNNING") != std::string::npos ? SoftwareStatus::Running
                                                                 : SoftwareStatus::Stopped;
    }
    // Without a service, an installed app package separates NotStarted from Missing.
    if (answer->exit_code == kServiceDoesNotExist) {
      return apple_app_package_present(setup_.local_app_data) ? SoftwareStatus::NotStarted
                                                              : SoftwareStatus::Missing;
    }
    // A code such as 5 says nothing about whether the service exists, so it is reported as an
    // error and not as Missing.
    return base::fail(base::ErrorCode::Host, kCheckFailed);
  }

  base::Status open_apple_devices() override {
    const ProcessSpec list{
        setup_.programs.powershell,
        {"-NoProfile", "-NonInteractive", "-Command", std::string(kStartAppsScript)}};
    const auto answer = runner().capture(list, setup_.limits.start_apps_query);
    // The exit code is not consulted, only whether the run finished. Whatever was printed has to
    // pass the identifier check anyway, and printing nothing means that neither app was found.
    if (!answer) return base::fail(base::ErrorCode::AppleDevicesNotFound, kNotInstalled);
    // The id is a view into answer->output, so answer must stay alive until the explorer argument
    // has been built.
    const std::string_view id = base::trim_ascii_space(answer->output);
    if (!is_app_identifier(id))
      return base::fail(base::ErrorCode::AppleDevicesNotFound, kNotInstalled);
    // explorer.exe is a windowed program: no creation flags.
    const ProcessSpec open{setup_.programs.explorer, {"shell:AppsFolder\\" + std::string(id)}, 0};
    if (!runner().start_detached(open))
      return base::fail(base::ErrorCode::Host, "Could not open Apple Devices");
    return base::ok();
  }

  base::Status install_apple_devices(const PercentSink& on_percent) override {
    const ProcessSpec install{
        setup_.programs.winget,
        {"install", "--id", std::string(kAppleDevicesProductId), "--source", "msstore", "--exact",
         "--accept-package-agreements", "--accept-source-agreements", "--disable-interactivity",
         "--silent"}};
    // Kept outside the callback so that it lasts from one output piece to the next. Pieces with
    // 45%, 45% and 100% send 45 and 100; a piece without a percentage changes nothing.
    std::optional<int> last_sent;
    const auto exit_code =
        runner().stream(install, setup_.limits.install, [&](std::string_view piece) {
          const auto percent = parse_progress_percent(piece);
          if (!percent || percent == last_sent) return;
          last_sent = percent;
          on_percent(*percent);
        });
    if (!exit_code) {
      // Each error has to return here, because the check after this block reads *exit_code, which
      // holds no value after an error.
      switch (exit_code.error()) {
        case ProcessError::StartFailed:
          return base::fail(base::ErrorCode::WingetMissing,
                            "This PC can't install apps automatically.");
        case ProcessError::TimedOut:
          return base::fail(base::ErrorCode::InstallFailed,
                            "Installing Apple Devices took too long.");
        case ProcessError::WaitFailed:
          return base::fail(base::ErrorCode::InstallFailed, kInstallFailed);
      }
    }
    if (*exit_code != 0 && *exit_code != kWingetAlreadyInstalled)
      return base::fail(base::ErrorCode::InstallFailed, kInstallFailed);
    return base::ok();
  }

  base::Status open_url_in_browser(const std::string& url) override {
    const ProcessSpec open{setup_.programs.rundll32, {"url.dll,FileProtocolHandler", url}};
    if (!runner().start_detached(open))
      return base::fail(base::ErrorCode::Host, "Could not open the link");
    return base::ok();
  }

  base::Status open_store_page() override {
    // Reuses the link command, since the Store address is a link with its own scheme, but replaces
    // the error so that the page names the Store.
    if (!open_url_in_browser(std::string(kStorePageUrl)))
      return base::fail(base::ErrorCode::Host, "Could not open the Microsoft Store");
    return base::ok();
  }

 private:
  // The setup holds a plain pointer that is used without a null check, so it must point to a
  // runner that outlives this object.
  platform::ProcessRunner& runner() { return *setup_.runner; }

  WindowsHostSetup setup_;
};

}  // namespace

// Only joins paths; nothing is looked up on disk, so a program that is absent shows up when it is
// started.
WindowsPrograms windows_programs(const std::filesystem::path& windows_dir,
                                 const std::filesystem::path& local_app_data) {
  const auto system32 = windows_dir / "System32";
  return {
      .sc = system32 / "sc.exe",
      .powershell = system32 / "WindowsPowerShell" / "v1.0" / "powershell.exe",
      .explorer = windows_dir / "explorer.exe",
      .rundll32 = system32 / "rundll32.exe",
      .winget = local_app_data / "Microsoft" / "WindowsApps" / "winget.exe",
  };
}

std::unique_ptr<HostSoftware> make_windows_host_software(WindowsHostSetup setup) {
  return std::make_unique<WindowsHostSoftware>(std::move(setup));
}

}  // namespace vt::app
