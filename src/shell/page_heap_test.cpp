/*
 * Tests the decision alone on made-up facts, so the process environment is neither read nor
 * changed.
 */
#include "shell/page_heap.hpp"

#include <gtest/gtest.h>

namespace vt::shell {
namespace {

TEST(PageHeap, KeepsTheMmapThresholdUnlessTheUserChoseOne) {
  struct Case {
    const char* what;
    HeapFacts facts;
    bool expected;
  };
  // The tunables cases differ in whether the list names the threshold, which is found even as the
  // second entry.
  const Case cases[] = {
      {"no choice", {std::nullopt, std::nullopt}, true},
      {"a threshold of the user's", {"1048576", std::nullopt}, false},
      {"an empty threshold of the user's", {"", std::nullopt}, false},
      {"a threshold among the user's tunables",
       {std::nullopt, "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=65536"},
       false},
      {"other tunables only", {std::nullopt, "glibc.malloc.arena_max=2"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(should_keep_mmap_threshold(c.facts), c.expected) << c.what;
}

}  // namespace
}  // namespace vt::shell
