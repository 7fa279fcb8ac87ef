// The application's built-in configuration and the context the shell runs with. Every
// value is fixed when the program is built; nothing is read from disk at run time.
#pragma once

#include <string_view>
#include <vector>

#include "shell/asset_provider.hpp"

namespace vt::shell {

struct WindowSettings {
  std::string_view label;
  std::string_view title;
  std::string_view url;  // a page of the embedded front end
  int width = 0;         // logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  WindowSettings window;
  std::string_view csp;
};

struct PackageInfo {
  std::string_view name;
  std::string_view version;
  std::string_view package_name;
};

// Who may reach the backend: only the embedded page (the origin below, in the top frame of
// the window with this label) may call the program's commands, and of the shell's own
// commands only these.
struct PagePermissions {
  std::string_view window_label;
  std::string_view origin;
  std::vector<std::string_view> shell_commands;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  PagePermissions permissions;
  AssetProvider assets;
};

// The custom URI scheme the embedded page is served under, and its one origin.
inline constexpr std::string_view kAppScheme = "vellumtide";
inline constexpr std::string_view kAppOrigin = "vellumtide://localhost";

// True for an address on the app's own origin: "vellumtide://localhost" itself or any path
// below it.
bool is_app_uri(std::string_view uri);

const AppConfig& app_config();

// The complete context over the given assets; a straight run over constants.
AppContext make_app_context(EmbeddedAssets assets);

}  // namespace vt::shell
