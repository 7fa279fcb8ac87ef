// Placing the main window on screen: centred on the monitor it is on, or maximised when it
// does not fit there. The decision is a pure function of two rectangles; the GTK call only
// measures and carries it out.
#pragma once

#include <variant>

typedef struct _GtkWindow GtkWindow;

namespace vt::shell {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Maximize {
  friend bool operator==(const Maximize&, const Maximize&) = default;
};
struct MoveTo {
  int x = 0;
  int y = 0;
  friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
using Placement = std::variant<Maximize, MoveTo>;

// The monitor's position counts (a secondary monitor may start left of or above the
// primary); an odd difference leaves the extra pixel on the right and bottom.
Placement center_on_monitor(const Rect& monitor, const Rect& window);

// Measures the window (frame included) and its current monitor and places it. Does nothing
// when the window is not realised or has no monitor.
void center_on_monitor(GtkWindow* window);

}  // namespace vt::shell
