/*
 * Builds the settings afresh on each call, so a changed variable counts from the next call on.
 */
#include "app/update_settings.hpp"

#include "platform/env.hpp"

namespace vt::app {

namespace {

constexpr const char* kBuiltInEndpoint = "https://vellumtide.app/updates/latest.json";
constexpr const char* kBuiltInPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNTY5Q0Y0NjlFOEFGRDJBMgpSV1NpMHEvb2FmU2NW"
    "bGNDc0RHQkhLZ1cwb0JEVVpWZ3cwODlQMnNicmowQmw5UkMzSndPOG1DZAo=";

}  // namespace

// The variables are looked up separately: replacing only the endpoint keeps the built-in key, and
// packages must still match it.
UpdateSettings update_settings() {
  return {
      .endpoint = platform::env_nonempty("QEL_LAB_UPDATE_ENDPOINT").value_or(kBuiltInEndpoint),
      .pubkey = platform::env_nonempty("QEL_LAB_UPDATE_PUBKEY").value_or(kBuiltInPubkey),
      .install_mode = "passive",
  };
}

}  // namespace vt::app
