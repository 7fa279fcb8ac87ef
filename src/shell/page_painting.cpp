/*
 * Collects what the machine and the environment say into one GraphicsFacts, decides from that
 * alone, and writes the decision back into the process environment. The two predicates read
 * nothing but their argument, so tests can hand them made-up machines; choose_page_painting does
 * the reading and writing around them.
 */
#include "shell/page_painting.hpp"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <gtk/gtk.h>

#include "platform/env.hpp"

namespace vt::shell {

namespace {

constexpr const char* kWebKitCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kWebKitNoCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";
constexpr const char* kGdkGl = "GDK_GL";

// Mesa reads its switch as a boolean: "1", "true", "yes" or "y", in any case.
bool mesa_true(std::string_view value) {
  std::string lower(value);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "1" || lower == "true" || lower == "yes" || lower == "y";
}

bool has_render_node() {
  namespace fs = std::filesystem;
  // A missing or unreadable /dev/dri sets this code instead of throwing, which ends the loop and
  // gives false.
  std::error_code error;
  for (fs::directory_iterator it("/dev/dri", error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

bool should_paint_on_cpu(const GraphicsFacts& facts) {
  if (facts.webkit_cpu_choice || facts.webkit_compositing_choice) return false;
  // An unset Mesa switch stops the test before the dereference.
  return !facts.has_render_node || (facts.mesa_software && mesa_true(*facts.mesa_software));
}

bool draws_without_compositing(const GraphicsFacts& facts) {
  return should_paint_on_cpu(facts) ||
         (facts.webkit_compositing_choice && *facts.webkit_compositing_choice != "0");
}

bool choose_page_painting() {
  const GraphicsFacts facts{has_render_node(), platform::env_text("LIBGL_ALWAYS_SOFTWARE"),
                            platform::env_text(kWebKitCpuPainting),
                            platform::env_text(kWebKitNoCompositing)};
  // The final 0 keeps a value that is already set, which matters for GDK_GL: the facts do not
  // include it.
  if (should_paint_on_cpu(facts)) {
    ::setenv(kWebKitCpuPainting, "1", 0);
    ::setenv(kWebKitNoCompositing, "1", 0);
    // Nothing in the window draws through GL then, and GTK skips loading Mesa to probe it.
    ::setenv(kGdkGl, "disable", 0);
  }
  // The facts predate the setenv calls, so the shell's own choice counts here through
  // should_paint_on_cpu.
  return draws_without_compositing(facts);
}

void keep_scrollbars_in_view() {
  g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr);
}

}  // namespace vt::shell
