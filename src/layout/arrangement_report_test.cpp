/*
 * Checks the two predicates of a report over a small table, then the exact JSON text of a filled
 * and an empty report.
 */
#include "layout/arrangement_report.hpp"

#include <gtest/gtest.h>

namespace vt::layout {
namespace {

using nlohmann::json;

TEST(ArrangementReport, SaysWhatTheCommitNeedsAndWritesEveryPart) {
  // Each row fills at most one part, which shows that changes alone neither block nor need
  // acknowledgement.
  const struct {
    const char* name;
    ArrangementReport report;
    bool needs_acknowledgement;
    bool is_blocked;
  } cases[] = {
      {"nothing to say", {}, false, false},
      {"only changes", {{}, {{"moveWithinPage", json{"page 1"}}}, {}, {}}, false, false},
      {"an untested kind", {{}, {}, {"keepNewAtEnd"}, {}}, true, false},
      {"a blocked edit", {{"Empty pages are not supported"}, {}, {}, {}}, false, true},
      {"an unknown kind", {{}, {}, {}, {"restoreItem"}}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.report.needs_acknowledgement(), c.needs_acknowledgement);
    EXPECT_EQ(c.report.is_blocked(), c.is_blocked);
  }

  // The kinds go in as b, a and come out sorted, since the map orders them. Braces round one value
  // make a JSON array of one.
  const ArrangementReport report{{"B"}, {{"b", json{"x"}}, {"a", json{nullptr}}}, {"e"}, {"u"}};
  EXPECT_EQ(report_json(report).dump(),
            R"({"blocked":["B"],"changes":{"a":[null],"b":["x"]},"experimental":["e"],)"
            R"("unvalidated":["u"]})");
  EXPECT_EQ(report_json({}).dump(),
            R"({"blocked":[],"changes":{},"experimental":[],"unvalidated":[]})");
}

}  // namespace
}  // namespace vt::layout
