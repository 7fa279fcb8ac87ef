// The front end compiled into the program: its files compressed with Brotli, the hashes
// of the scripts that the shell itself places in the page, and those scripts. The
// definitions are generated at build time from the built front end (tools/embed_assets).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vt::shell {

struct EmbeddedAsset {
  std::string_view key;                  // the path as the page asks for it, from "/"
  std::span<const std::uint8_t> brotli;  // the file's bytes, compressed
};

// Extra script-src sources for one page, beside the global ones.
struct PageScriptHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct EmbeddedAssets {
  std::span<const EmbeddedAsset> table;             // sorted by key
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" source expressions
  std::span<const PageScriptHashes> page_hashes;
};

// The assets of this build.
EmbeddedAssets embedded_assets();

// The shell's page scripts as built into the program, named by script_hashes.
std::string_view page_bridge_script();
std::string_view drop_guard_script();

}  // namespace vt::shell
