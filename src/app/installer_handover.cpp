#include "app/installer_handover.hpp"

#include <cstdint>
#include <span>

#include "platform/files.hpp"
#include "store/atomic_file.hpp"

namespace vt::app {

bool hand_installer_to_windows(const InstallerHandover& setup, std::string_view package) {
  const auto path = setup.folder / kInstallerFileName;
  const auto bytes =
      std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
  // Read back before it runs: the installer must be exactly the bytes that verified.
  if (!platform::write_file_synced(path, bytes) || store::read_whole_file(path) != package)
    return false;
  // Windows Installer shows its own progress window: an ordinary windowed start.
  return setup.runner->start_detached(
      {setup.msiexec, {"/i", platform::path_to_utf8(path), "/passive"}, 0});
}

}  // namespace vt::app
