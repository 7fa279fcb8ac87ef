/*
 * Decides whether a phone may be written, from a table of models and builds. resolve_write_support
 * takes rows from the cache while they are fresh, and otherwise fetches the table, decodes it
 * strictly and stores it; lookup_write_support then searches the rows from the most specific match
 * to the least. When a fetch or its decoding fails, older rows are used, and the built-in rule
 * answers only if no table was ever stored. The cache's mutex guards its entry alone, so fetching
 * and searching run without it.
 */
#include "account/compat_table.hpp"

#include <array>

#include "account/rest.hpp"

namespace vt::account {

using nlohmann::json;

std::string_view write_support_text(WriteSupport support) {
  switch (support) {
    case WriteSupport::Validated:
      return "validated";
    case WriteSupport::Blocked:
      return "blocked";
    // Leaves the switch for the common return, which also gives "unknown" for a value outside the
    // enumeration.
    case WriteSupport::Unknown:
      break;
  }
  return "unknown";
}

namespace {

// Both row forms end here and so obey the same type rules. A null product_type leaves the field
// empty, meaning every model; a number there, or a write_enabled of "true" as text, refuses the
// row.
std::optional<Row> make_row(const json& product_type, const json& build_version,
                            const json& write_enabled) {
  if (!(product_type.is_null() || product_type.is_string())) return std::nullopt;
  if (!build_version.is_string() || !write_enabled.is_boolean()) return std::nullopt;
  Row row;
  if (product_type.is_string()) row.product_type = product_type.get<std::string>();
  row.build_version = build_version.get<std::string>();
  row.write_enabled = write_enabled.get<bool>();
  return row;
}

}  // namespace

std::optional<Row> compat_row_from_map(const json& object) {
  if (!object.is_object()) return std::nullopt;
  // A missing key becomes null, which make_row accepts for product_type alone.
  const auto member = [&object](const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? json() : *it;
  };
  if (!object.contains("build_version") || !object.contains("write_enabled")) return std::nullopt;
  return make_row(member("product_type"), member("build_version"), member("write_enabled"));
}

std::optional<Row> compat_row_from_seq(const json& array) {
  if (!array.is_array() || array.size() != 3) return std::nullopt;
  return make_row(array[0], array[1], array[2]);
}

// One bad row refuses the whole table, so a blocking row cannot drop out unnoticed while the
// others still count. An empty array is a valid table with no rows.
std::optional<std::vector<Row>> compat_rows_from_seq(const json& reply) {
  if (!reply.is_array()) return std::nullopt;
  std::vector<Row> rows;
  rows.reserve(reply.size());
  for (const json& element : reply) {
    auto row = element.is_array() ? compat_row_from_seq(element) : compat_row_from_map(element);
    if (!row) return std::nullopt;
    rows.push_back(std::move(*row));
  }
  return rows;
}

namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Gives "24" for "24A437" and nothing for "9A1", whose second character is no digit. The result is
// a view into the caller's text and must not outlive it.
std::optional<std::string_view> build_prefix(std::string_view build) {
  if (build.size() < 2 || !is_ascii_digit(build[0]) || !is_ascii_digit(build[1])) {
    return std::nullopt;
  }
  return build.substr(0, 2);
}

}  // namespace

WriteSupport lookup_write_support(const std::vector<Row>& rows, std::string_view model,
                                  std::string_view build) {
  struct Pass {
    std::optional<std::string_view> build;
    bool with_model;
  };
  const auto prefix = build_prefix(build);
  // The pass order outranks the table order. For model "iPhone19,3" and build "24A437", a row
  // blocking exactly that pair wins over an earlier row that allows "24" for every model, because
  // the prefix is tried only in the third and fourth passes.
  const std::array<Pass, 4> passes = {{
      {build, true},
      {build, false},
      {prefix, true},
      {prefix, false},
  }};
  for (const Pass& pass : passes) {
    if (!pass.build) continue;
    for (const Row& row : rows) {
      // Builds are compared whole in each pass: a row for "24A" matches neither "24A437" nor its
      // prefix "24".
      if (row.build_version != *pass.build) continue;
      const bool matches = pass.with_model ? row.product_type == model : !row.product_type;
      if (!matches) continue;
      return row.write_enabled ? WriteSupport::Validated : WriteSupport::Blocked;
    }
  }
  return WriteSupport::Unknown;
}

WriteSupport builtin_write_support(std::string_view model, std::string_view build) {
  const bool known = model == "iPhone19,3" && (build == "24A437" || build == "24A446");
  return known ? WriteSupport::Validated : WriteSupport::Unknown;
}

std::optional<std::vector<Row>> CompatCache::fresh_rows() const {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  if (!entry_) return std::nullopt;
  // The cast drops the fraction: at 599.9 s the age is 599 and the rows are still fresh, at 600 s
  // they are not.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry_->fetched_at);
  if (age >= kReuseFor) return std::nullopt;
  return entry_->rows;
}

std::optional<std::vector<Row>> CompatCache::any_rows() const {
  std::lock_guard lock(mutex_);
  if (!entry_) return std::nullopt;
  return entry_->rows;
}

// The age counts from storing, after the fetch has ended, so a slow request does not shorten the
// time the rows are reused.
void CompatCache::store(std::vector<Row> rows) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  entry_ = Entry{now, std::move(rows)};
}

namespace {

std::optional<std::vector<Row>> table_rows(CompatCache& cache, const CompatFetch& fetch) {
  if (auto fresh = cache.fresh_rows()) return fresh;
  const auto reply = fetch();
  auto fetched = reply ? compat_rows_from_seq(*reply) : std::nullopt;
  // A failed fetch stores nothing and leaves the old time in place, so stale rows are returned now
  // and the next call tries to fetch again.
  if (!fetched) return cache.any_rows();
  cache.store(*fetched);
  return fetched;
}

}  // namespace

WriteSupport resolve_write_support(CompatCache& cache, const CompatFetch& fetch,
                                   const PhoneBuild& phone) {
  // Stands first so that a supervised phone causes no request and leaves the cache untouched.
  if (phone.supervised) return WriteSupport::Unknown;
  const std::string_view model = phone.product_type ? *phone.product_type : std::string_view();
  const std::string_view build = phone.build_version ? *phone.build_version : std::string_view();
  const auto rows = table_rows(cache, fetch);
  // Only a missing table leads to the built-in rule. A table that was obtained but has no matching
  // row answers unknown, even for a build the built-in rule would validate.
  if (!rows) return builtin_write_support(model, build);
  return lookup_write_support(*rows, model, build);
}

WriteSupport resolve_write_support(AccountClient& client, CompatCache& cache,
                                   const PhoneBuild& phone) {
  // The lambda holds the client by reference, which is sound because the fetch runs, if at all,
  // before this call returns.
  return resolve_write_support(
      cache, [&client] { return rest_get_json(client, kCompatTablePath); }, phone);
}

}  // namespace vt::account
