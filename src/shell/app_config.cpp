/*
 * Keeps the shell's settings in one constant and derives the running context from it.
 * make_app_context takes the package name, version, window label and policy out of kConfig, so a
 * value changed there reaches each place that uses it. is_app_uri stands apart and compares an
 * address with kAppOrigin.
 */
#include "shell/app_config.hpp"

#include "shell/page_calls.hpp"

namespace vt::shell {

namespace {

constexpr std::string_view kProductName = "Vellumtide";

// AssetProvider::csp_for looks for "script-src" in the policy to add its hashes, so that directive
// has to stay.
constexpr AppConfig kConfig{
    .product_name = kProductName,
    .version = VT_VERSION,
    .identifier = "app.vellumtide.desktop",
    .window = {.label = "main",
               .title = kProductName,
               .url = "index.html",
               .width = 1480,
               .height = 920,
               .min_width = 1024,
               .min_height = 680},
    .csp =
        "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
        "script-src 'self'; connect-src ipc: http://ipc.localhost; object-src 'none'; "
        "frame-src 'none'",
};

}  // namespace

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  return uri.size() == kAppOrigin.size() || uri[kAppOrigin.size()] == '/';
}

const AppConfig& app_config() {
  return kConfig;
}

AppContext make_app_context(EmbeddedAssets assets) {
  return AppContext{
      .config = kConfig,
      .package = {.name = kConfig.product_name,
                  .version = kConfig.version,
                  .package_name = "qel-desktop"},
      .permissions = {.window_label = kConfig.window.label,
                      .origin = kAppOrigin,
                      .shell_commands = {kListenCommand, kUnlistenCommand}},
      .assets = AssetProvider(assets, kConfig.csp),
  };
}

}  // namespace vt::shell
