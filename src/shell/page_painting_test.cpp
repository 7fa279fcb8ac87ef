/*
 * Puts a table of made-up machines through both predicates and compares the two answers for each,
 * without reading the real devices or environment.
 */
#include "shell/page_painting.hpp"

#include <gtest/gtest.h>

namespace vt::shell {
namespace {

TEST(PagePainting, OnTheCpuWithoutCompositingOnlyWhereGlIsSoftwareAndTheUserHasNotChosen) {
  struct Case {
    const char* what;
    GraphicsFacts facts;
    bool on_cpu;
    bool without_compositing;
  };
  // The facts follow the field order of GraphicsFacts. The two answers differ only in the last two
  // rows: a compositing choice exists, so should_paint_on_cpu is false, yet "1" and the empty text
  // both differ from "0", so compositing is off.
  const Case cases[] = {
      {"a render node", {true, std::nullopt, std::nullopt, std::nullopt}, false, false},
      {"no render node", {false, std::nullopt, std::nullopt, std::nullopt}, true, true},
      {"Mesa told to render in software", {true, "1", std::nullopt, std::nullopt}, true, true},
      {"Mesa's switch in words and capitals", {true, "TRUE", std::nullopt, std::nullopt}, true, true},
      {"Mesa's switch off", {true, "0", std::nullopt, std::nullopt}, false, false},
      {"Mesa's switch empty", {true, "", std::nullopt, std::nullopt}, false, false},
      {"the user chose GL painting", {false, std::nullopt, "0", std::nullopt}, false, false},
      {"the user chose CPU painting", {true, std::nullopt, "1", std::nullopt}, false, false},
      {"the user chose compositing", {false, std::nullopt, std::nullopt, "0"}, false, false},
      {"the user turned compositing off", {true, std::nullopt, std::nullopt, "1"}, false, true},
      {"the user's compositing switch empty", {true, std::nullopt, std::nullopt, ""}, false, true},
  };
  // A failed expectation does not stop the loop, and the streamed text names the row.
  for (const Case& c : cases) {
    EXPECT_EQ(should_paint_on_cpu(c.facts), c.on_cpu) << c.what;
    EXPECT_EQ(draws_without_compositing(c.facts), c.without_compositing) << c.what;
  }
}

}  // namespace
}  // namespace vt::shell
