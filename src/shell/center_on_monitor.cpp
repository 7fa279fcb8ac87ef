/*
 * Measures the window and its monitor through GDK, lets the overload on two rectangles decide, and
 * carries the answer out through GTK.
 */
#include "shell/center_on_monitor.hpp"

#include <gtk/gtk.h>

namespace vt::shell {

Placement center_on_monitor(const Rect& monitor, const Rect& window) {
  // An exact fit is moved, not maximised. Past this line neither difference is negative, so
  // halving rounds down: (1921 - 1480) / 2 is 220.
  if (window.width > monitor.width || window.height > monitor.height) return Maximize{};
  return MoveTo{monitor.x + (monitor.width - window.width) / 2,
                monitor.y + (monitor.height - window.height) / 2};
}

void center_on_monitor(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  // A widget has no GDK window until it is realised, so there is nothing to measure yet.
  if (surface == nullptr) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
  if (monitor == nullptr) return;
  GdkRectangle monitor_area;
  gdk_monitor_get_geometry(monitor, &monitor_area);
  GdkRectangle frame;
  gdk_window_get_frame_extents(surface, &frame);
  const Placement placement = center_on_monitor(
      Rect{monitor_area.x, monitor_area.y, monitor_area.width, monitor_area.height},
      Rect{frame.x, frame.y, frame.width, frame.height});
  if (const auto* move = std::get_if<MoveTo>(&placement)) {
    gtk_window_move(window, move->x, move->y);
  } else {
    gtk_window_maximize(window);
  }
}

}  // namespace vt::shell
