/*
 * Runs the overload on two rectangles over a table of monitors, with no display or GTK window
 * needed.
 */
#include "shell/center_on_monitor.hpp"

#include <gtest/gtest.h>

namespace vt::shell {
namespace {

TEST(CenterOnMonitor, CentresWhatFitsAndMaximisesWhatDoesNot) {
  // Only the size matters here; the window's own position does not enter the calculation.
  const Rect window{0, 0, 1480, 920};
  struct Case {
    const char* what;
    Rect monitor;
    Rect window;
    Placement expected;
  };
  // On the left-hand monitor x is -2560 + (2560 - 1480) / 2 = -2020. With the odd negative origin
  // it is -1921 + 220 = -1701: the difference is halved before the origin is added, so the
  // rounding is the same on either side of zero.
  const Case cases[] = {
      {"primary monitor", {0, 0, 1920, 1080}, window, MoveTo{220, 80}},
      {"secondary monitor left of the primary", {-2560, 0, 2560, 1440}, window, MoveTo{-2020, 260}},
      {"secondary monitor above the primary", {0, -1200, 1920, 1200}, window, MoveTo{220, -1060}},
      {"odd differences round towards the top left", {0, 0, 1921, 1081}, window, MoveTo{220, 80}},
      {"odd differences on a negative origin",
       {-1921, -1081, 1921, 1081},
       window,
       MoveTo{-1701, -1001}},
      {"exactly the monitor's size", {100, 50, 1480, 920}, window, MoveTo{100, 50}},
      {"too narrow and too short", {0, 0, 1366, 768}, window, Maximize{}},
      {"too short only", {0, 0, 2560, 900}, window, Maximize{}},
      {"too narrow only", {0, 0, 1400, 1440}, window, Maximize{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(center_on_monitor(c.monitor, c.window), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vt::shell
