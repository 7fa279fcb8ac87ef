/*
 * Resolves both the data folder and the given path to canonical form, then compares them component
 * by component, with each failure reported by the same Conflict error.
 */
#include "store/path_check.hpp"

#include <algorithm>
#include <system_error>

#include "store/data_dir.hpp"

namespace vt::store {

namespace fs = std::filesystem;

base::Result<fs::path> ensure_inside_data_dir(std::string_view path) {
  const auto outside = [] {
    return base::fail(base::ErrorCode::Conflict, "Path is outside the app's data folder");
  };
  // The system's file calls stop at a NUL and would resolve only the text before it.
  if (path.find('\0') != std::string_view::npos) return outside();
  std::error_code ec;
  const fs::path root = fs::canonical(data_dir(), ec);
  if (ec) return outside();
  const fs::path resolved = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return outside();

  // Component by component, so that a sibling "Vellumtide2" does not pass as inside.
  const auto [root_end, unused] = std::ranges::mismatch(root, resolved);
  const bool strictly_inside = root_end == root.end() && resolved != root;
  if (!strictly_inside) return outside();
  return resolved;
}

}  // namespace vt::store
