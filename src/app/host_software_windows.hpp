// Apple's software on a Windows PC: the device service asked through sc.exe, the
// Start-menu apps listed through PowerShell, the app opened through explorer.exe,
// installed through winget, and links handed to rundll32.exe. Portable code over the
// process layer: every program is given by its absolute path, so it runs anywhere a
// set of programs with these names and behaviours is put in place.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/host_software.hpp"
#include "platform/process.hpp"

namespace vt::app {

struct WindowsPrograms {
  std::filesystem::path sc;
  std::filesystem::path powershell;
  std::filesystem::path explorer;
  std::filesystem::path rundll32;
  std::filesystem::path winget;
};

// The programs where Windows keeps them: under the Windows folder, and winget as the
// app alias in the user's local application-data folder.
WindowsPrograms windows_programs(const std::filesystem::path& windows_dir,
                                 const std::filesystem::path& local_app_data);

struct WindowsTimeLimits {
  // sc.exe and PowerShell answer in well under a second; a hung one must not leave
  // the page's connection loop waiting for an answer forever.
  std::chrono::milliseconds service_query{30'000};
  std::chrono::milliseconds start_apps_query{30'000};
  std::chrono::milliseconds install{1'200'000};
};

struct WindowsHostSetup {
  WindowsPrograms programs;
  std::optional<std::filesystem::path> local_app_data;  // LOCALAPPDATA, when set
  ServiceProbe service_answers;
  WindowsTimeLimits limits;
  platform::ProcessRunner* runner = &platform::system_process_runner();
};

std::unique_ptr<HostSoftware> make_windows_host_software(WindowsHostSetup setup);

}  // namespace vt::app
