// Where the updater looks for releases and the key every release must be signed with.
// The built-in values ship with the product; QEL_LAB_UPDATE_ENDPOINT and
// QEL_LAB_UPDATE_PUBKEY replace them, for tests and for self-hosting.
#pragma once

#include <string>

namespace vt::app {

struct UpdateSettings {
  std::string endpoint;      // the release manifest, an HTTPS address
  std::string pubkey;        // base64 of a two-line minisign public-key file
  std::string install_mode;  // how the installer runs: "passive", unattended with progress
};

// The built-in settings, with each variable that is set and not empty in place of its default.
UpdateSettings update_settings();

}  // namespace vt::app
