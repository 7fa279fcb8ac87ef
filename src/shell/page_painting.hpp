// How the web process paints the page. WebKit paints through GL and composites the page's
// layers through GL by default. Where GL is only Mesa's software rasteriser (no DRM render
// node on the machine, or Mesa told to render in software), painting through GL spends the
// window's first seconds compiling the painter's shaders on the CPU, and the web process
// holds tens of MiB more; compositing through it costs some 90 ms of CPU for every frame
// that changes, even when the page itself is painted on the CPU. There the page is painted
// on the CPU and drawn without compositing: a frame then costs a tenth of that, and
// requestAnimationFrame runs off WebKit's own timer instead of the compositor's frames.
// Nothing in the window then draws through GL, so GTK is told not to set GL up either: at
// start it would load Mesa and its software rasteriser to probe the display, some 35 ms
// before the window shows. Machines with a real GPU keep GL for all of it. The decision is
// a pure function of what the machine offers; a choice the user made through either of
// WebKit's own variables stands, and then the shell sets none of them.
#pragma once

#include <optional>
#include <string>

namespace vt::shell {

struct GraphicsFacts {
  bool has_render_node = false;                          // a /dev/dri/renderD* device exists
  std::optional<std::string> mesa_software;              // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string> webkit_cpu_choice;          // WEBKIT_SKIA_ENABLE_CPU_RENDERING
  std::optional<std::string> webkit_compositing_choice;  // WEBKIT_DISABLE_COMPOSITING_MODE
};

// Whether the shell should ask WebKit to paint on the CPU and to draw without compositing.
// Both are asked for together or not at all.
bool should_paint_on_cpu(const GraphicsFacts& facts);

// Whether the page is then drawn without compositing, by the shell's choice or the user's
// (WebKit composites unless its variable is set to anything but "0"). There the window keeps
// its scrollbars in view instead of overlaying them: an overlay scrollbar shows at every change
// of layout and fades out over the next second or two, and without compositing each step of
// the fade draws the page again across every scrollbar that shows, some 60 frames of half the
// window after each edit or move.
bool draws_without_compositing(const GraphicsFacts& facts);

// Reads the facts of this machine and, when the page should be painted on the CPU, sets
// WebKit's variables for the web processes started later, and GTK's (unless the user set
// it) for the window. Runs before any other thread starts: it changes the process
// environment. Returns whether the page is drawn without compositing.
bool choose_page_painting();

// Scrollbars that stay in view instead of overlaying the page, for the views made after it.
// Runs once GTK is initialised.
void keep_scrollbars_in_view();

}  // namespace vt::shell
