/*
 * Turns a request path into a file ready to send. serve resolves the path to a table entry,
 * unpacks its Brotli body, takes the MIME type from the ending of the key and adds a policy for
 * HTML. The lookup is a binary search and relies on the table being sorted by key.
 */
#include "shell/asset_provider.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "base/hex.hpp"

namespace vt::shell {

namespace {

constexpr std::string_view kFallbackPage = "/index.html";

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

base::Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr)
    return base::fail(base::ErrorCode::Host, "The page's files could not be unpacked");
  std::string out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  // Starts as "needs more output" so that the loop runs at least once.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // All the input is handed over at the start, so a request for more input means a truncated body;
  // it ends the loop and fails the check below. A 40000-byte file comes out in chunks of 16384,
  // 16384 and 7232 bytes.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t chunk[16384];
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
  }
  // Released before the result is examined, so success and failure both free it.
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return base::fail(base::ErrorCode::Host, "The page's files could not be unpacked");
  }
  return out;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present, so a "%2" at the end stays as it is. "%2F" gives 2 * 16 + 15 =
    // 47, a "/". Decoded output is not scanned again: "%252F" becomes "%2F".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = base::hex_value(text[i + 1]);
      const int low = base::hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string_view mime_type_of(std::string_view key) {
  if (ends_with(key, ".html")) return "text/html";
  if (ends_with(key, ".css")) return "text/css";
  if (ends_with(key, ".js")) return "text/javascript";
  return "application/octet-stream";
}

AssetProvider::AssetProvider(EmbeddedAssets assets, std::string_view csp)
    : assets_(assets), csp_(csp) {}

const EmbeddedAsset* AssetProvider::find(std::string_view key) const {
  const auto it = std::lower_bound(
      assets_.table.begin(), assets_.table.end(), key,
      [](const EmbeddedAsset& asset, std::string_view wanted) { return asset.key < wanted; });
  // lower_bound stops at the first key not less than the wanted one, which may be a different key.
  if (it == assets_.table.end() || it->key != key) return nullptr;
  return &*it;
}

const EmbeddedAsset* AssetProvider::resolve(std::string_view request_path) const {
  std::string path = percent_decode(request_path);
  // For "/" this leaves an empty path, and the third candidate is then "/index.html". "/docs/"
  // becomes "/docs" and is found as "/docs/index.html".
  if (path.ends_with('/')) path.pop_back();
  for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
    if (const EmbeddedAsset* asset = find(candidate)) return asset;
  }
  // Unknown paths get the start page, so the result is null only when the table lacks that page.
  return find(kFallbackPage);
}

base::Result<ServedAsset> AssetProvider::serve(std::string_view request_path) const {
  const EmbeddedAsset* asset = resolve(request_path);
  if (asset == nullptr)
    return base::fail(base::ErrorCode::Host, "The page is missing from this build");
  auto body = brotli_decompress(asset->brotli);
  if (!body) return base::fail(std::move(body.error()));
  // The key and type come from the entry found, not the request, so a fallback is served as
  // "/index.html".
  ServedAsset served{asset->key, mime_type_of(asset->key), std::move(*body), std::nullopt};
  if (served.mime == "text/html") served.csp = csp_for(asset->key);
  return served;
}

std::string AssetProvider::csp_for(std::string_view key) const {
  std::string sources;
  // Each hash brings its own leading space, so the list can follow the last source directly.
  for (std::string_view hash : assets_.script_hashes) (sources += ' ') += hash;
  for (const PageScriptHashes& page : assets_.page_hashes) {
    if (page.page != key) continue;
    for (std::string_view hash : page.hashes) (sources += ' ') += hash;
  }
  // The sources go at the end of the script-src directive, before its ";".
  std::string policy = csp_;
  if (const auto directive = policy.find("script-src"); directive != std::string::npos) {
    // If script-src is the last directive, find returns npos, the largest size, and min turns that
    // into the end of the text.
    policy.insert(std::min(policy.find(';', directive), policy.size()), sources);
  }
  return policy;
}

}  // namespace vt::shell
