// The compatibility table: which phone models and iOS builds may be written. The rows
// come from the account service's ios_compatibility table, are kept for 600 s in
// CompatCache, and turn a probed phone into a WriteSupport verdict.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_client.hpp"
#include "base/error.hpp"

namespace vt::account {

// One row. No product_type means every model; a build_version of exactly two digits
// stands for every build that begins with them.
struct Row {
  std::optional<std::string> product_type;
  std::string build_version;
  bool write_enabled = false;

  friend bool operator==(const Row&, const Row&) = default;
};

enum class WriteSupport { Validated, Unknown, Blocked };

// "validated", "unknown", "blocked".
std::string_view write_support_text(WriteSupport support);

// A row as an object {"product_type"?, "build_version", "write_enabled"} (other keys
// ignored) or as the array [product_type or null, build_version, write_enabled].
std::optional<Row> compat_row_from_map(const nlohmann::json& object);
std::optional<Row> compat_row_from_seq(const nlohmann::json& array);
// The whole table, or nothing when the reply is not an array or any row does not decode.
std::optional<std::vector<Row>> compat_rows_from_seq(const nlohmann::json& reply);

// Four passes in table order, the first match deciding: exact build and model, exact
// build for every model, then the build's two-digit prefix with the model, and the
// prefix for every model. No match, or no rows, is unknown.
WriteSupport lookup_write_support(const std::vector<Row>& rows, std::string_view model,
                                  std::string_view build);

// The verdict when no table was ever obtained.
WriteSupport builtin_write_support(std::string_view model, std::string_view build);

// The last table fetched and when. Its mutex is held only to copy or replace the rows,
// never across a fetch. Nothing empties it.
class CompatCache {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  static constexpr std::chrono::seconds kReuseFor{600};

  explicit CompatCache(Now now = Clock::now) : now_(std::move(now)) {}

  // The rows while they are under 600 s old (whole seconds, fraction dropped).
  std::optional<std::vector<Row>> fresh_rows() const;
  // The rows whatever their age, or nothing when no table was ever stored.
  std::optional<std::vector<Row>> any_rows() const;
  void store(std::vector<Row> rows);

 private:
  struct Entry {
    Clock::time_point fetched_at;
    std::vector<Row> rows;
  };

  Now now_;
  mutable std::mutex mutex_;
  std::optional<Entry> entry_;
};

// The table as the service answers it, or why not.
using CompatFetch = std::function<base::Result<nlohmann::json>()>;

inline constexpr std::string_view kCompatTablePath =
    "ios_compatibility?select=product_type,build_version,write_enabled";

// A probed phone as the compatibility table and support requests see it: its model, iOS
// build and version as the phone gave them (nothing where it did not), and whether it is
// supervised.
struct PhoneBuild {
  std::optional<std::string> product_type{};
  std::optional<std::string> build_version{};
  std::optional<std::string> product_version{};
  bool supervised = false;
};

// The verdict for a probed phone. A supervised phone is unknown without a lookup, and a
// missing model or build looks up as empty text. Fresh cached rows are used as they are;
// otherwise the table is fetched, and a failed fetch falls back to the old rows whatever
// their age, or to the built-in rule when there are none. Never fails: a fetch error is
// dropped.
WriteSupport resolve_write_support(CompatCache& cache, const CompatFetch& fetch,
                                   const PhoneBuild& phone);

// The same, fetching the table from the account service's data interface.
WriteSupport resolve_write_support(AccountClient& client, CompatCache& cache,
                                   const PhoneBuild& phone);

}  // namespace vt::account
