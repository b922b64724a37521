#include "core/shutdown.h"

#include "core/neighbours.h"

namespace core {

std::atomic<bool> DESKTOP_SHUTTING_DOWN{false};

void shutdown_desktop_shell(const platform::AppHandle& app) {
  if (DESKTOP_SHUTTING_DOWN.exchange(true)) return;
  // Hidden at once, before any window goes, so no HUD lingers over the game.
  if (auto hide = neighbours().hide_for_shutdown) hide(app);
  // Destroy raises no close request, so the main window's handler is not entered again.
  for (const auto& [label, listed] : app.webview_windows()) {
    (void)listed;
    if (auto window = app.get_webview_window(label)) (void)window->destroy();
  }
  // Queued after the destroys: the loop ends the windows first, then the process.
  app.exit(0);
}

void restart_app(const platform::AppHandle& app) { app.restart(); }

}  // namespace core
