// The updater: finds a newer release in the release manifest, downloads its package,
// checks the package's minisign signature against the configured public key, and
// puts it in place. On Linux the package is the new executable, which replaces the
// running one atomically; nothing downloaded is written anywhere before it verifies.
//
// The release manifest (HTTPS, at the endpoint setting):
//   {"version": "0.1.8", "notes": "..." | null, "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the
//    minisign signature file>"}, ...}}
// A reply of 204 No Content also means that there is no release.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/update_settings.hpp"
#include "base/minisign.hpp"
#include "platform/https_client.hpp"

namespace vt::app {

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;             // the package, HTTPS
  std::string signature_file;  // minisign signature of the package
};

// Why the updater failed, for tests and diagnostics; the user sees one message.
struct UpdateFailure {
  std::string reason;
};

template <typename T>
using UpdateResult = std::expected<T, UpdateFailure>;

// Whether `candidate` is a semantic version of higher precedence than `running`.
// A text that is not a semantic version is nothing: none when either one is not.
std::optional<bool> version_is_newer(std::string_view candidate, std::string_view running);

// The manifest's key of the platform this program is built for, "linux-x86_64".
std::string_view update_platform_key();

class Updater {
 public:
  // Fails when the public key cannot be read.
  static UpdateResult<Updater> create(const UpdateSettings& settings,
                                      const platform::HttpsClient& client,
                                      std::string running_version,
                                      std::filesystem::path install_target);

  // The release when the manifest offers one newer than the running version.
  UpdateResult<std::optional<Release>> check() const;

  // Downloads the package, verifies it and replaces the install target with exactly
  // the verified bytes. The target is untouched on any failure.
  UpdateResult<void> download_and_install(const Release& release) const;

 private:
  Updater(std::string endpoint, base::MinisignPublicKey key, const platform::HttpsClient& client,
          std::string running_version, std::filesystem::path install_target);

  std::string endpoint_;
  base::MinisignPublicKey key_;
  const platform::HttpsClient* client_;
  std::string running_version_;
  std::filesystem::path install_target_;
};

// Puts `bytes` in place of `target`: written beside it, with its permissions, forced
// to disk, read back and compared, then renamed over it.
UpdateResult<void> replace_file_atomically(const std::filesystem::path& target,
                                           std::string_view bytes);

}  // namespace vt::app
