// The guard for every path the page sends back: it must lie strictly inside the data
// folder once both are resolved through the file system.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace vt::store {

// The resolved (canonical) path, which callers go on with instead of the text they
// were given; CONFLICT "Path is outside the app's data folder" otherwise, also for
// the data folder itself and for a path that does not exist.
base::Result<std::filesystem::path> ensure_inside_data_dir(std::string_view path);

}  // namespace vt::store
