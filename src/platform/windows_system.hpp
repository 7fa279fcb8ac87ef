// Where Windows itself lives. Windows only.
#pragma once

#include <filesystem>
#include <optional>

namespace vt::platform {

// The system's Windows folder (C:\Windows on most PCs), shared by every user.
std::optional<std::filesystem::path> windows_directory();

}  // namespace vt::platform
