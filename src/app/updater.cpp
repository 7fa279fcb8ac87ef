/*
 * Decides whether a manifest offers a newer version, then fetches, verifies and installs its
 * package. check() downloads the manifest and passes it to release_of, which compares versions and
 * picks the entry for this platform. The resulting Release carries the decoded signature, which
 * download_and_install checks against the key before any byte reaches the disk.
 * replace_file_atomically then swaps the file in through a temporary neighbour. Failures travel as
 * UpdateFailure values with a reason, and an absent release is a success holding none.
 */
#include "app/updater.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "base/base64.hpp"
#include "platform/files.hpp"
#include "store/atomic_file.hpp"

namespace vt::app {
namespace {

using nlohmann::json;

constexpr std::chrono::seconds kManifestTimeLimit{30};
// 1 << 20 is 1 MiB; the package limit below is 512 times that, 512 MiB.
constexpr std::size_t kManifestMaxBytes = 1 << 20;
constexpr std::chrono::minutes kPackageTimeLimit{15};
constexpr std::size_t kPackageMaxBytes = std::size_t{512} << 20;

UpdateFailure failure(std::string reason) {
  return {std::move(reason)};
}

// The pre-release parts are views into the parsed text, so that text must outlive the SemVer.
struct SemVer {
  std::uint64_t major, minor, patch;
  std::vector<std::string_view> prerelease;
};

bool is_numeric(std::string_view id) {
  return !id.empty() &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number_of(std::string_view id) {
  // A lone "0" passes, but "01" does not: semantic versions forbid leading zeros.
  if (!is_numeric(id) || (id.size() > 1 && id[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
  // from_chars reports a value beyond 64 bits as an error, so 99999999999999999999 gives none
  // instead of wrapping.
  if (error != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return value;
}

// Keeps empty parts, which lets callers refuse them: "beta..1" gives "beta", "" and "1", and an
// empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    // At the last part `end` is npos, and the resulting count is larger than what is left; substr
    // cuts it to the end of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool is_identifier(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<SemVer> parse_semver(std::string_view text) {
  // Build metadata is cut off first because it may itself hold a dash: in "1.0.0+a-b" there is no
  // pre-release. It is checked for form and then forgotten, so it never affects precedence.
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    for (const auto id : split(text.substr(plus + 1), '.'))
      if (!is_identifier(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::vector<std::string_view> prerelease;
  // Only the first dash separates; later ones belong to the identifiers, as in "1.0.0-x-y".
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    prerelease = split(text.substr(dash + 1), '.');
    for (const auto id : prerelease)
      if (!is_identifier(id) || (is_numeric(id) && !number_of(id))) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number_of(core[0]), minor = number_of(core[1]), patch = number_of(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  return SemVer{*major, *minor, *patch, std::move(prerelease)};
}

// Precedence of two pre-release identifiers: numbers below words, numbers by value.
int compare_identifier(std::string_view a, std::string_view b) {
  const bool a_num = is_numeric(a), b_num = is_numeric(b);
  if (a_num && b_num) {
    // Parsed numbers have no leading zeros, so the one with more digits is larger: "2" comes below
    // "11". With equal lengths, the text comparison at the end gives the numeric order too.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  } else if (a_num != b_num) {
    return a_num ? -1 : 1;
  }
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int compare(const SemVer& a, const SemVer& b) {
  for (const auto& [x, y] : {std::pair(a.major, b.major), {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // A pre-release comes before its release.
  if (a.prerelease.empty() || b.prerelease.empty())
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
  // The first differing identifier decides. If all shared ones are equal, the longer list ranks
  // higher, so "alpha" comes below "alpha.1".
  for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i)
    if (const int c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

std::optional<std::string> decode_base64_text(std::string_view text) {
  const auto bytes = base::base64_decode(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Succeeds for any HTTP status as long as the whole body arrived; each caller judges the status
// itself.
UpdateResult<platform::HttpsResponse> fetch(const platform::HttpsClient& client, std::string url,
                                            std::chrono::milliseconds limit,
                                            std::size_t max_bytes) {
  platform::HttpsRequest request;
  request.url = std::move(url);
  request.time_limit = limit;
  request.max_body_bytes = max_bytes;
  auto reply = client.send(request);
  if (!reply) return base::fail(failure("request failed: " + reply.error().reason));
  if (!reply->body_complete) return base::fail(failure("reply body incomplete"));
  return std::move(*reply);
}

UpdateResult<std::optional<Release>> release_of(const json& manifest, std::string_view running) {
  if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string())
    return base::fail(failure("manifest has no version"));
  const std::string version = manifest["version"];
  const auto newer = version_is_newer(version, running);
  if (!newer) return base::fail(failure("manifest version is not a semantic version"));
  // Returned before the rest is looked at, so a manifest for the running version needs no entry
  // for this platform.
  if (!*newer) return std::optional<Release>();

  // The default stands in only for a missing key; notes written as null stay null, and both end up
  // as no notes.
  const json notes = manifest.value("notes", json());
  if (!notes.is_null() && !notes.is_string()) return base::fail(failure("notes are not text"));
  const json platforms = manifest.value("platforms", json::object());
  const std::string key(update_platform_key());
  if (!platforms.is_object() || !platforms.contains(key) || !platforms[key].is_object())
    return base::fail(failure("manifest has no entry for " + key));
  const json& entry = platforms[key];
  // A missing field yields a null json, which fails the string test just as a wrong type does.
  if (!entry.value("url", json()).is_string() || !entry.value("signature", json()).is_string())
    return base::fail(failure("platform entry needs url and signature"));
  // Only the encoding is checked here; whether the signature fits the package is settled after the
  // download.
  const auto signature_file = decode_base64_text(entry["signature"].get<std::string>());
  if (!signature_file) return base::fail(failure("signature is not base64"));
  return Release{
      .version = version,
      .notes = notes.is_string() ? std::optional(notes.get<std::string>()) : std::nullopt,
      .url = entry["url"],
      .signature_file = *signature_file,
  };
}

}  // namespace

std::optional<bool> version_is_newer(std::string_view candidate, std::string_view running) {
  const auto a = parse_semver(candidate), b = parse_semver(running);
  if (!a || !b) return std::nullopt;
  // Equal precedence is not newer, so the same version with other build metadata is never offered.
  return compare(*a, *b) > 0;
}

std::string_view update_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
#error "no update platform key for this architecture"
#endif
}

UpdateResult<Updater> Updater::create(const UpdateSettings& settings,
                                      const platform::HttpsClient& client,
                                      std::string running_version,
                                      std::filesystem::path install_target) {
  const auto key_file = decode_base64_text(settings.pubkey);
  const auto key = key_file ? base::parse_minisign_public_key(*key_file) : std::nullopt;
  if (!key) return base::fail(failure("the public key setting is not a minisign key"));
  // The Updater keeps the client's address, so the client must outlive it.
  return Updater(settings.endpoint, *key, client, std::move(running_version),
                 std::move(install_target));
}

Updater::Updater(std::string endpoint, base::MinisignPublicKey key,
                 const platform::HttpsClient& client, std::string running_version,
                 std::filesystem::path install_target)
    : endpoint_(std::move(endpoint)),
      key_(key),
      client_(&client),
      running_version_(std::move(running_version)),
      install_target_(std::move(install_target)) {}

UpdateResult<std::optional<Release>> Updater::check() const {
  auto reply = fetch(*client_, endpoint_, kManifestTimeLimit, kManifestMaxBytes);
  if (!reply) return base::fail(std::move(reply.error()));
  if (reply->status == 204) return std::optional<Release>();
  if (reply->status != 200)
    return base::fail(failure("manifest status " + std::to_string(reply->status)));
  // With exceptions switched off, malformed text comes back as a discarded value.
  const json manifest = json::parse(reply->body, nullptr, false);
  if (manifest.is_discarded()) return base::fail(failure("manifest is not JSON"));
  return release_of(manifest, running_version_);
}

UpdateResult<void> Updater::download_and_install(const Release& release) const {
  auto reply = fetch(*client_, release.url, kPackageTimeLimit, kPackageMaxBytes);
  if (!reply) return base::fail(std::move(reply.error()));
  if (reply->status != 200)
    return base::fail(failure("package status " + std::to_string(reply->status)));
  const std::string& package = reply->body;
  const auto bytes =
      std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
  // Verification covers the bytes in memory, and the same buffer is then written, so nothing can
  // change between check and use.
  if (!base::minisign_verify(key_, release.signature_file, bytes))
    return base::fail(failure("package signature does not verify"));
  return replace_file_atomically(install_target_, package);
}

UpdateResult<void> replace_file_atomically(const std::filesystem::path& target,
                                           std::string_view bytes) {
  std::error_code error;
  // Read first, so a missing target fails before a temporary file exists.
  const auto permissions = std::filesystem::status(target, error).permissions();
  if (error) return base::fail(failure("install target: " + error.message()));
  std::filesystem::path temporary = target;
  // Appending to the full path keeps the temporary in the target's folder; a rename is atomic only
  // within one file system.
  temporary += ".tmp";
  const auto discard = [&](std::string reason) {
    std::filesystem::remove(temporary, error);
    return base::fail(failure(std::move(reason)));
  };
  const auto span = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (!platform::write_file_synced(temporary, span)) return discard("could not write the package");
  // Set before the rename, so the target is never visible without its permissions, such as the
  // execute bit.
  std::filesystem::permissions(temporary, permissions, error);
  if (error) return discard("could not set the package's permissions");
  if (store::read_whole_file(temporary) != bytes) return discard("package read back differs");
  std::filesystem::rename(temporary, target, error);
  if (error) return discard("could not put the package in place");
  // The rename is a change to the folder, which reaches the disk separately from the file's
  // contents.
  platform::sync_folder(target.parent_path());
  return {};
}

}  // namespace vt::app
