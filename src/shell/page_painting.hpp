// How the web process paints the page. WebKit paints through GL by default. Where GL is
// only Mesa's software rasteriser (no DRM render node on the machine, or Mesa told to render
// in software), that path spends the window's first seconds compiling the painter's shaders
// on the CPU, more of them the more kinds of drawing the page does, and the web process holds
// tens of MiB more; painting on the CPU shows the first frame seconds sooner there. The
// decision is a pure function of what the machine offers; a choice the user made through
// WebKit's own variable stands.
#pragma once

#include <optional>
#include <string>

namespace vt::shell {

struct GraphicsFacts {
  bool has_render_node = false;                // a /dev/dri/renderD* device exists
  std::optional<std::string> mesa_software;    // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string> webkit_cpu_choice;  // WEBKIT_SKIA_ENABLE_CPU_RENDERING
};

// Whether the shell should ask WebKit to paint on the CPU.
bool should_paint_on_cpu(const GraphicsFacts& facts);

// Reads the facts of this machine and, when the page should be painted on the CPU, sets
// WebKit's variable for the web processes started later. Runs before any other thread
// starts: it changes the process environment.
void choose_page_painting();

}  // namespace vt::shell
