/*
 * Pins down three layers of the compatibility table: decoding a JSON reply into rows, choosing a
 * verdict for a model and build from those rows, and caching the rows in front of a fetch. The
 * first two are tested as plain functions of their input. The cache tests set the time through
 * FakeClock or the reply through ScriptedTable, and compare the fetch count to tell reused rows
 * from a new fetch.
 */
#include "account/compat_table.hpp"

#include <gtest/gtest.h>

namespace vt::account {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A model of std::nullopt makes a row that applies to every model; an empty string would be a
// model of its own.
Row row(std::optional<std::string> model, std::string build, bool enabled) {
  return Row{std::move(model), std::move(build), enabled};
}

TEST(CompatRows, DecodeObjectsAndTriplesOrRefuseTheWholeReply) {
  // Covers both accepted row shapes. In objects a missing product_type equals null, and an extra
  // key such as "id" is ignored. Triples hold model, build and flag in that order, and the two
  // shapes may be mixed in one reply.
  const json good = json::parse(R"([
    {"product_type": "iPhone19,3", "build_version": "24A437", "write_enabled": true, "id": 7},
    {"product_type": null, "build_version": "24", "write_enabled": false},
    {"build_version": "23", "write_enabled": true},
    [null, "22B83", true],
    ["iPhone17,1", "22", false]
  ])");
  const std::vector<Row> expected = {
      row("iPhone19,3", "24A437", true), row(std::nullopt, "24", false),
      row(std::nullopt, "23", true),     row(std::nullopt, "22B83", true),
      row("iPhone17,1", "22", false),
  };
  EXPECT_EQ(compat_rows_from_seq(good), expected);
  // An empty array is a valid table without rows, distinct from the std::nullopt that marks a
  // refused reply.
  EXPECT_EQ(compat_rows_from_seq(json::array()), std::vector<Row>{});

  // One defect each: no outer array, a missing required key, a wrong type, or a triple with two or
  // four elements. The array ending in 3 begins with a good row, so it shows that one bad element
  // discards the whole reply. The last text parses to a JSON string that merely looks like an
  // array.
  const char* unusable[] = {
      R"({"rows": []})",
      R"([{"build_version": "24A437"}])",
      R"([{"write_enabled": true}])",
      R"([{"product_type": 5, "build_version": "24", "write_enabled": true}])",
      R"([{"build_version": "24", "write_enabled": "yes"}])",
      R"([[null, "24"]])",
      R"([[null, "24", true, 1]])",
      R"([["iPhone19,3", 24, true]])",
      R"([{"build_version": "24", "write_enabled": true}, 3])",
      R"("[]")",
  };
  for (const char* text : unusable) {
    EXPECT_EQ(compat_rows_from_seq(json::parse(text)), std::nullopt) << text;
  }
}

TEST(LookupWriteSupport, PassesInOrderThenTableOrder) {
  const auto V = WriteSupport::Validated;
  const auto B = WriteSupport::Blocked;
  const auto U = WriteSupport::Unknown;
  // The expected order is exact build with model, exact build for every model, two-digit prefix
  // with model, then prefix for every model; within a pass the earlier row wins. For "24B100" on
  // "iPhone19,3", no row has that exact build, so the prefix "24" is tried: the model's own row
  // gives Validated although the any-model row that blocks stands first. In the non-ASCII case the
  // row equals the first two bytes of the build, so a prefix cut by length alone would wrongly
  // match.
  const struct {
    const char* name;
    std::vector<Row> rows;
    std::string model;
    std::string build;
    WriteSupport expected;
  } cases[] = {
      {"empty table", {}, "iPhone19,3", "24A437", U},
      {"exact build and model", {row("iPhone19,3", "24A437", true)}, "iPhone19,3", "24A437", V},
      {"exact row blocks", {row("iPhone19,3", "24A437", false)}, "iPhone19,3", "24A437", B},
      {"other model only", {row("iPhone18,1", "24A437", true)}, "iPhone19,3", "24A437", U},
      {"exact build for every model",
       {row(std::nullopt, "24A437", true)},
       "iPhone9,9",
       "24A437",
       V},
      {"model row before any-model row of the same build",
       {row(std::nullopt, "24A437", true), row("iPhone19,3", "24A437", false)},
       "iPhone19,3",
       "24A437",
       B},
      {"exact build for every model before prefix with model",
       {row("iPhone19,3", "24", true), row(std::nullopt, "24A437", false)},
       "iPhone19,3",
       "24A437",
       B},
      {"prefix with model before prefix for every model",
       {row(std::nullopt, "24", false), row("iPhone19,3", "24", true)},
       "iPhone19,3",
       "24B100",
       V},
      {"prefix for every model", {row(std::nullopt, "24", false)}, "iPhone1,1", "24Z9", B},
      {"earlier of two equal rows decides",
       {row("iPhone19,3", "24A437", true), row("iPhone19,3", "24A437", false)},
       "iPhone19,3",
       "24A437",
       V},
      {"a long build_version never matches as a prefix",
       {row(std::nullopt, "24A", true)},
       "iPhone19,3",
       "24A437",
       U},
      {"a build starting with a letter has no prefix",
       {row(std::nullopt, "A2", true)},
       "iPhone19,3",
       "A24",
       U},
      {"a one-character build has no prefix", {row(std::nullopt, "2", true)}, "iPhone19,3", "2", V},
      {"one-character build does not match a two-digit row",
       {row(std::nullopt, "24", true)},
       "iPhone19,3",
       "2",
       U},
      {"empty build matches only an empty build_version",
       {row(std::nullopt, "24", true), row(std::nullopt, "", false)},
       "iPhone19,3",
       "",
       B},
      {"comparison is case-sensitive",
       {row("iphone19,3", "24a437", true)},
       "iPhone19,3",
       "24A437",
       U},
      {"non-ASCII digits are no prefix",
       {row(std::nullopt, "\xd9\xa2", true)},
       "iPhone19,3",
       "\xd9\xa2\xd9\xa4",
       U},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lookup_write_support(c.rows, c.model, c.build), c.expected) << c.name;
  }
}

// A clock that only moves when the test says so.
struct FakeClock {
  // The tests only add to this value, so what matters is the time elapsed since a fetch, not the
  // starting point.
  CompatCache::Clock::time_point now = CompatCache::Clock::time_point(1000h);
  CompatCache::Now function() {
    // Captures this, so a later change of now is seen by a cache already built. The clock must
    // outlive that cache, which is why tests declare it first.
    return [this] { return now; };
  }
};

// Answers with the scripted reply and counts the fetches.
struct ScriptedTable {
  base::Result<json> reply = json::array();
  int fetches = 0;
  CompatFetch function() {
    // The reply is read when the fetch runs, not when function() is called, so a test can swap it
    // between calls. It is returned as a copy, and one reply can serve several fetches.
    return [this] {
      ++fetches;
      return reply;
    };
  }
};

// Leaves supervised at its default, which the tests that expect a lookup rely on.
PhoneBuild phone(std::string model, std::string build) {
  return {.product_type = std::move(model), .build_version = std::move(build)};
}

TEST(ResolveWriteSupport, ReusesRowsUnder600SecondsAndRefetchesAt600) {
  FakeClock clock;
  CompatCache cache(clock.function());
  ScriptedTable table;
  table.reply = json::parse(R"([{"product_type": "iPhone19,3", "build_version": "24A437",
                                 "write_enabled": true}])");
  const PhoneBuild info = phone("iPhone19,3", "24A437");

  EXPECT_EQ(resolve_write_support(cache, table.function(), info), WriteSupport::Validated);
  EXPECT_EQ(table.fetches, 1);

  // The service now says the opposite, so the next verdict shows which rows were used: Validated
  // means the cached ones, Blocked the new ones.
  table.reply = json::parse(R"([[null, "24", false]])");
  // 599.999 s after the fetch, the last millisecond at which the rows are still reused.
  clock.now += 599s + 999ms;
  EXPECT_EQ(resolve_write_support(cache, table.function(), info), WriteSupport::Validated);
  EXPECT_EQ(table.fetches, 1);

  clock.now += 1ms;  // exactly 600 s since the fetch
  EXPECT_EQ(resolve_write_support(cache, table.function(), info), WriteSupport::Blocked);
  EXPECT_EQ(table.fetches, 2);
}

TEST(ResolveWriteSupport, FailedFetchKeepsTheOldRowsAndRetriesEachCall) {
  FakeClock clock;
  CompatCache cache(clock.function());
  ScriptedTable table;
  // The any-model row "23" matches build "23F79" by its two-digit prefix.
  table.reply = json::parse(R"([[null, "23", true]])");
  const PhoneBuild info = phone("iPhone15,2", "23F79");
  EXPECT_EQ(resolve_write_support(cache, table.function(), info), WriteSupport::Validated);

  // Two fetches that fail outright and two that succeed with something that is no table: an
  // object, and a triple lacking its flag. All four must be treated alike.
  const base::Result<json> failures[] = {
      base::fail(base::ErrorCode::Network, "Could not reach the server"),
      base::fail(base::ErrorCode::AuthRequired, "Please sign in"),
      json::object(),
      json::parse(R"([[null, "23"]])"),
  };
  // Far beyond 600 s, so each call in the loop has to try a fetch before it falls back on the old
  // rows.
  clock.now += 3h;
  for (const auto& failure : failures) {
    table.reply = failure;
    EXPECT_EQ(resolve_write_support(cache, table.function(), info), WriteSupport::Validated);
  }
  // One first fetch plus four failed ones. Had a failure renewed the age of the rows, the count
  // would have stopped at 2.
  EXPECT_EQ(table.fetches, 5);

  // The stale entry kept its old age, so the next good fetch replaces it at once.
  table.reply = json::array();
  EXPECT_EQ(resolve_write_support(cache, table.function(), info), WriteSupport::Unknown);
  EXPECT_EQ(table.fetches, 6);
  // The empty table just fetched is still fresh, so this failure is never asked for and the count
  // stays at 6.
  table.reply = base::fail(base::ErrorCode::Network, "Could not reach the server");
  EXPECT_EQ(resolve_write_support(cache, table.function(), info), WriteSupport::Unknown);
  EXPECT_EQ(table.fetches, 6);
}

TEST(ResolveWriteSupport, BuiltInRuleOnlyWhenNoTableWasEverObtained) {
  ScriptedTable table;
  table.reply = base::fail(base::ErrorCode::Network, "Could not reach the server");
  // The rule accepts single builds, not a range: 24A445 lies between the two accepted builds and
  // is still Unknown. The model must match too, as iPhone18,3 shows with an accepted build.
  const struct {
    std::string model;
    std::string build;
    WriteSupport expected;
  } cases[] = {
      {"iPhone19,3", "24A437", WriteSupport::Validated},
      {"iPhone19,3", "24A446", WriteSupport::Validated},
      {"iPhone19,3", "24A445", WriteSupport::Unknown},
      {"iPhone18,3", "24A446", WriteSupport::Unknown},
      {"", "", WriteSupport::Unknown},
  };
  // One cache serves all cases, since a failed fetch leaves it without a table. No FakeClock is
  // needed because no case depends on elapsed time.
  CompatCache cache;
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_write_support(cache, table.function(), phone(c.model, c.build)), c.expected)
        << c.model << " " << c.build;
  }

  table.reply = json::array();  // an empty table is a table: every phone is unknown
  // The same phone was Validated by the built-in rule above; once a table is obtained, that rule
  // no longer applies.
  EXPECT_EQ(resolve_write_support(cache, table.function(), phone("iPhone19,3", "24A437")),
            WriteSupport::Unknown);
}

TEST(ResolveWriteSupport, SupervisedPhoneIsUnknownWithoutALookup) {
  CompatCache cache;
  ScriptedTable table;
  // This row would validate the phone, so the Unknown below can only come from the supervised
  // flag.
  table.reply = json::parse(R"([["iPhone19,3", "24A437", true]])");
  PhoneBuild info = phone("iPhone19,3", "24A437");

  info.supervised = true;
  EXPECT_EQ(resolve_write_support(cache, table.function(), info), WriteSupport::Unknown);
  // Supervision is decided before the cache is consulted, so not even a fetch is made.
  EXPECT_EQ(table.fetches, 0);

  info.supervised = false;
  EXPECT_EQ(resolve_write_support(cache, table.function(), info), WriteSupport::Validated);

  // A model and build the phone did not give count as empty.
  EXPECT_EQ(resolve_write_support(cache, table.function(), PhoneBuild{}), WriteSupport::Unknown);
}

}  // namespace
}  // namespace vt::account
