/*
 * Checks lookup, decompression and policies on a small made-up table, then compares the table
 * built into the program with the front-end files on disk. FixtureAssets compresses its texts at
 * run time, which keeps the expected bodies readable. The last test needs the front-end output at
 * VT_UI_DIST to be the same that was embedded.
 */
#include "shell/asset_provider.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "../../tests/support/brotli_compress.hpp"
#include "base/sha256.hpp"
#include "shell/app_config.hpp"

namespace vt::shell {
namespace {

// Opened in binary mode so the bytes compare unchanged. A file that cannot be opened reads as
// empty text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Builds a hash source as a policy spells it, quotes included. The 32-byte digest encodes to 44
// characters and a terminating zero, which fits the buffer; the returned length leaves the zero
// out.
std::string policy_hash(std::string_view script) {
  const base::Sha256Digest digest =
      base::sha256({reinterpret_cast<const std::uint8_t*>(script.data()), script.size()});
  unsigned char encoded[64];
  const int length = EVP_EncodeBlock(encoded, digest.data(), digest.size());
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), length) + "'";
}

// A small table in the generated form: sorted keys, Brotli bodies.
class FixtureAssets {
 public:
  FixtureAssets() {
    // The table entries only refer to the compressed bytes, so bodies_, which owns them, is filled
    // first and shares its indexes with kFiles.
    for (auto [key, text] : kFiles) bodies_.push_back(vt::testing::brotli_compress(text));
    for (std::size_t i = 0; i < std::size(kFiles); ++i) {
      table_.push_back({kFiles[i].first, bodies_[i]});
    }
  }
  // Hands out views into this object, so the fixture has to outlive a provider made from it.
  EmbeddedAssets assets() const { return {table_, kHashes, kPages}; }

  // Must stay in byte order, because find searches by halves. "/a b.css" comes first since a space
  // sorts before "b".
  static constexpr std::pair<std::string_view, std::string_view> kFiles[] = {
      {"/a b.css", "body{}"},
      {"/about.html", "<p>about</p>"},
      {"/assets/app.js", "export {};"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/index.html", "<!doctype html><div id=root></div>"},
  };
  static constexpr std::string_view kHashes[] = {"'sha256-one'", "'sha256-two'"};
  static constexpr std::string_view kAboutHashes[] = {"'sha256-about'"};
  // The start page has no hashes of its own and gets the shared ones only; the about page adds
  // one.
  static constexpr PageScriptHashes kPages[] = {{"/index.html", {}}, {"/about.html", kAboutHashes}};

 private:
  std::vector<std::vector<std::uint8_t>> bodies_;
  std::vector<EmbeddedAsset> table_;
};

TEST(AssetProvider, LookupOrderDecodingAndFallback) {
  const FixtureAssets fixture;
  const AssetProvider provider(fixture.assets(), app_config().csp);
  // "%61" is 6 * 16 + 1 = 97, an "a", so "/%61bout" finds the about page. "/assets/" fails as
  // "/assets", "/assets.html" and "/assets/index.html" before it falls back. "/%zz" keeps its
  // malformed escape, and "/about.HTML" misses because keys are case-sensitive.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},
      {"/about", "/about.html"},
      {"/about.html/", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/app.js/", "/assets/app.js"},
      {"/a%20b.css", "/a b.css"},
      {"/%61bout", "/about.html"},
      {"/missing", "/index.html"},
      {"/assets/", "/index.html"},
      {"/%zz", "/index.html"},
      {"/about.HTML", "/index.html"},
  };
  for (auto [request, key] : cases) {
    const EmbeddedAsset* asset = provider.resolve(request);
    ASSERT_NE(asset, nullptr) << request;
    EXPECT_EQ(asset->key, key) << request;
  }
}

TEST(AssetProvider, ServesDecompressedWithTypeAndPagePolicy) {
  const FixtureAssets fixture;
  const AssetProvider provider(fixture.assets(), app_config().csp);
  const std::string policy =
      "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
      "script-src 'self' 'sha256-one' 'sha256-two'; connect-src ipc: http://ipc.localhost; "
      "object-src 'none'; frame-src 'none'";
  struct Case {
    std::string_view request, key, mime, body;
    std::optional<std::string> csp;
  };
  // The page's own hash follows the shared ones, so the about page's policy is made by extending
  // the text after 'sha256-two'. The script and the stylesheet expect no policy, as only HTML
  // carries one.
  const Case cases[] = {
      {"/", "/index.html", "text/html", "<!doctype html><div id=root></div>", policy},
      {"/about", "/about.html", "text/html", "<p>about</p>",
       std::regex_replace(policy, std::regex("'sha256-two'"), "'sha256-two' 'sha256-about'")},
      {"/assets/app.js", "/assets/app.js", "text/javascript", "export {};", std::nullopt},
      {"/a%20b.css", "/a b.css", "text/css", "body{}", std::nullopt},
  };
  for (const Case& c : cases) {
    auto served = provider.serve(c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->mime, c.mime) << c.request;
    EXPECT_EQ(served->body, c.body) << c.request;
    EXPECT_EQ(served->csp, c.csp) << c.request;
  }
}

TEST(AssetProvider, DamagedEntryIsAnErrorNotACrash) {
  const std::uint8_t damaged[] = {0x1b, 0xff, 0xff, 0x00, 0x01};
  const EmbeddedAsset table[] = {{"/index.html", damaged}};
  // The key exists, so the lookup succeeds and the error has to come from unpacking. The empty
  // provider below fails earlier, when even the fallback page is not found.
  const AssetProvider provider({table, {}, {}}, app_config().csp);
  EXPECT_FALSE(provider.serve("/"));
  const AssetProvider empty({}, app_config().csp);
  EXPECT_FALSE(empty.serve("/"));
}

// The table built into this program against the files the front-end build wrote.
TEST(EmbeddedAssets, HoldTheBuiltFrontEndAndTheShellScriptHashes) {
  const std::filesystem::path dist = VT_UI_DIST;
  const EmbeddedAssets assets = embedded_assets();
  const AssetProvider provider(assets, app_config().csp);

  std::set<std::string> built;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) {
      // Keys are paths relative to the output directory with a leading "/" and forward slashes on
      // every platform, which generic_string provides.
      built.insert("/" + std::filesystem::relative(entry.path(), dist).generic_string());
    }
  }
  std::set<std::string> keys;
  for (const EmbeddedAsset& asset : assets.table) keys.insert(std::string(asset.key));
  EXPECT_EQ(keys, built);
  // Two empty sets would also be equal; the count rules that out and has to change when the front
  // end gains or loses a file.
  ASSERT_EQ(keys.size(), 6u);

  for (const std::string& key : keys) {
    auto served = provider.serve(key);
    ASSERT_TRUE(served) << key;
    // A missed lookup would still succeed with the start page, so the key shows that the file
    // itself was found.
    EXPECT_EQ(served->key, key);
    // The leading "/" is cut off because joining an absolute path would replace dist instead of
    // extending it.
    EXPECT_EQ(served->body, read_file(dist / key.substr(1))) << key;
    if (key.ends_with(".js")) {
      EXPECT_EQ(served->mime, "text/javascript") << key;
    }
  }

  // index.html names exactly the table's entry script and stylesheet; the application, the
  // editor and the notices modules are loaded by the script, not by the page.
  const std::string page = provider.serve("/").value().body;
  std::set<std::string> referenced;
  // The backslash before the last quote keeps the raw string from ending at that point; the
  // expression reads it as a plain quote.
  const std::regex reference(R"((?:src|href)="(/assets/[^"]+)\")");
  for (std::sregex_iterator it(page.begin(), page.end(), reference), end; it != end; ++it) {
    referenced.insert((*it)[1]);
  }
  std::set<std::string> page_assets;
  for (const std::string& key : keys) {
    if (key.starts_with("/assets/index-")) page_assets.insert(key);
  }
  EXPECT_EQ(referenced, page_assets);
  // The policy does not allow inline scripts in general, so one in the page would need its hash
  // listed.
  EXPECT_EQ(page.find("<script>"), std::string::npos);

  const std::vector<std::string> hashes(assets.script_hashes.begin(), assets.script_hashes.end());
  // The order counts as well: the bridge script's hash first, then the drop guard's, each taken
  // over the script's exact text.
  EXPECT_EQ(hashes, (std::vector<std::string>{policy_hash(page_bridge_script()),
                                              policy_hash(drop_guard_script())}));
  const std::string csp = provider.serve("/missing/page").value().csp.value();
  // The ";" straight after the second hash shows that the start page, served here as the fallback,
  // adds none of its own.
  EXPECT_NE(csp.find("script-src 'self' " + hashes[0] + " " + hashes[1] + ";"), std::string::npos)
      << csp;
}

}  // namespace
}  // namespace vt::shell
