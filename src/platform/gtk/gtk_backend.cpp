#include "platform/gtk/gtk_backend.h"

#include <dirent.h>
#include <glib.h>

#include <cstdlib>
#include <cstring>

#include "platform/app.h"
#include "platform/fd.h"
#include "platform/gtk/gtk_backend_impl.h"
#include "platform/gtk/gtk_display.h"
#include "platform/gtk/gtk_services.h"
#include "platform/gtk/gtk_x11_input.h"
#include "platform/macos.h"

namespace platform::gtk {

GtkBackend::GtkBackend() : main_id_(std::this_thread::get_id()) { (void)ProgramPaths::executable(); }

GtkBackend::~GtkBackend() = default;

namespace {
// Mesa paints on the processor when the machine has no graphics device (no render node) or is
// told to.
bool gl_is_software() {
  // Read as Mesa reads it: "false" or "no" is no order to paint on the processor.
  if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE"))
    for (const char* yes : {"1", "true", "y", "yes"})
      if (g_ascii_strcasecmp(forced, yes) == 0) return true;
  const Dir dri = open_dir("/dev/dri");
  if (!dri) return true;
  bool render_node = false;
  while (const dirent* e = ::readdir(dri.get()))
    if (std::strncmp(e->d_name, "renderD", 7) == 0) render_node = true;
  return !render_node;
}
}  // namespace

void install() {
  // On a software GL the engine's GPU painting is processor painting with every tile held once
  // more as that GL's texture (about 130 MB for the site's windows): it paints on the processor
  // instead. The web processes inherit this, and no thread reads the environment yet. A value
  // the user gave stays.
  if (gl_is_software()) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  prefer_x11_display();
  set_default_backend([] { return std::make_shared<GtkBackend>(); });
  macos::set_dialog_presenter([](const std::vector<std::string>& args) { present_fatal_dialog(args); });
  // The push-to-talk tap observes X11's input; without X11 it cannot be created.
  macos::set_system_input([] { return make_x11_input(); });
}

}  // namespace platform::gtk
