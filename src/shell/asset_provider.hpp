// Serves the embedded front end to the web view: finds the file for a requested path,
// decompresses it, and names its MIME type and, for pages, the security policy header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "shell/embedded_assets.hpp"

namespace vt::shell {

struct ServedAsset {
  std::string_view key;
  std::string_view mime;
  std::string body;                // decompressed
  std::optional<std::string> csp;  // the Content-Security-Policy header of an HTML page
};

class AssetProvider {
 public:
  AssetProvider(EmbeddedAssets assets, std::string_view csp);

  // The entry with exactly this key, if any.
  const EmbeddedAsset* find(std::string_view key) const;

  // The entry for a request path: percent-decoded, a trailing "/" dropped, then tried as
  // itself, with ".html", with "/index.html", and finally the page "/index.html".
  const EmbeddedAsset* resolve(std::string_view request_path) const;

  base::Result<ServedAsset> serve(std::string_view request_path) const;

  // The policy with script-src extended by the shell's script hashes and the page's own.
  std::string csp_for(std::string_view key) const;

 private:
  EmbeddedAssets assets_;
  std::string csp_;
};

// "%2F"-style escapes decoded; a malformed escape is kept as it stands.
std::string percent_decode(std::string_view text);

std::string_view mime_type_of(std::string_view key);

}  // namespace vt::shell
