/*
 * Pins the built-in settings to literal values, so a deliberate change to them is made here as
 * well, and tries is_app_uri on addresses close to the app's origin.
 */
#include "shell/app_config.hpp"

#include <gtest/gtest.h>

namespace vt::shell {
namespace {

TEST(AppConfig, WindowAndPolicyAsBuilt) {
  // An empty table will do, since none of the fields checked here come from the assets.
  const AppContext context = make_app_context({});
  const WindowSettings& window = context.config.window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Vellumtide");
  EXPECT_EQ(std::pair(window.width, window.height), std::pair(1480, 920));
  EXPECT_EQ(std::pair(window.min_width, window.min_height), std::pair(1024, 680));
  // Compares the length only; any edit that makes the policy longer or shorter has to update the
  // number.
  EXPECT_EQ(context.config.csp.size(), 169u);
  // The version comes from the VT_VERSION build definition, so the two are raised together.
  EXPECT_EQ(context.package.version, "0.1.7");
  EXPECT_EQ(context.permissions.shell_commands,
            (std::vector<std::string_view>{"plugin:event|listen", "plugin:event|unlisten"}));
}

TEST(AppConfig, OnlyTheAppsOwnOriginIsTheApp) {
  const std::pair<const char*, bool> cases[] = {
      {"vellumtide://localhost/index.html", true},
      {"vellumtide://localhost/", true},
      {"vellumtide://localhost", true},
      {"vellumtide://localhost.example/index.html", false},
      {"vellumtide://localhostx/", false},
      {"vellumtide://other/index.html", false},
      {"file:///tmp/dropped.html", false},
      {"http://localhost/", false},
      {"about:blank", false},
      {"", false},
  };
  for (auto [uri, expected] : cases) EXPECT_EQ(is_app_uri(uri), expected) << uri;
}

}  // namespace
}  // namespace vt::shell
