// The end of an update on Windows: the verified installer package is handed to
// Windows Installer, which runs it in passive mode (unattended, showing only its
// progress) while this process ends; the installer replaces the program and starts
// the new version. Portable code over the process layer, like the host software.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace vt::app {

struct InstallerHandover {
  std::filesystem::path msiexec;  // <Windows>\System32\msiexec.exe
  std::filesystem::path folder;   // where the package is put: the user's temporary folder
  platform::ProcessRunner* runner = &platform::system_process_runner();
};

// The file name the package is given in the folder.
inline constexpr std::string_view kInstallerFileName = "Vellumtide-update.msi";

// Writes the package (bytes that have passed the signature check) to the folder,
// reads it back, and starts msiexec with "/i", its path and "/passive", detached so
// that it outlives this process. False when any step fails; then nothing was started.
bool hand_installer_to_windows(const InstallerHandover& setup, std::string_view package);

}  // namespace vt::app
