#include "core/main_window.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "core/navigation.h"
#include "core/shutdown.h"
#include "core/startup_log.h"
#include "platform/runtime.h"

namespace core {

namespace {

// Wall-clock whole seconds since the epoch at the main window's last loss of focus; 0 for
// none. The wall clock, since the absence that matters is often a machine asleep, which a
// monotonic clock does not count. Touched only by the window-event handler, on the main thread.
std::uint64_t MAIN_WINDOW_BLUR_AT_SECS = 0;

// None when the clock reads earlier than the epoch.
std::optional<std::uint64_t> wall_whole_seconds() {
  auto since = std::chrono::duration_cast<std::chrono::seconds>(platform::system_now().time_since_epoch());
  if (platform::system_now().time_since_epoch().count() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(since.count());
}

}  // namespace

WindowRow main_window_row() {
  return WindowRow{
      .label = kMainWindowLabel,
      .path = "/select-department",
      .query = "return=/mdt&shell=desktop",
      .title = "Corvelind MDT",
      .inner_size = {1200, 800},
      .min_inner_size = platform::LogicalSize{640, 480},
      .flags = {.center = true, .background_throttling = false},
      .background_script = DARK_BACKGROUND_SCRIPT,
      .navigation = guard_main_window_navigation,
  };
}

platform::Status open_main_window(const platform::AppHandle& app) {
  auto window = build_recipe_window(app, main_window_row());
  if (!window.ok()) return window.error();
  attach_main_window_resume_hooks(app, *window);
  ensure_main_window_visible(app);
  append_startup_log(app, "main window created");
  return {};
}

void ensure_main_window_visible(const platform::AppHandle& app) {
  auto window = app.get_webview_window(kMainWindowLabel);
  if (!window) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

platform::Status focus_or_open_main_window(const platform::AppHandle& app) {
  auto window = app.get_webview_window(kMainWindowLabel);
  if (!window) {
    auto opened = open_main_window(app);
    if (!opened.ok()) return opened;
    ensure_main_window_visible(app);
    return {};
  }
  (void)window->unminimize();
  (void)window->show();
  return window->set_focus();
}

platform::Status focus_main_window(const platform::AppHandle& app) { return focus_or_open_main_window(app); }

void attach_main_window_resume_hooks(const platform::AppHandle& app, const platform::WebviewWindow& window) {
  // Weak, since the handler lives inside the window it watches.
  platform::WeakWebviewWindow watched = window.weak();
  window.on_window_event([app, watched](const platform::WindowEvent& event) {
    switch (event.kind) {
      case platform::WindowEventKind::Focused: {
        if (!event.focused) {
          MAIN_WINDOW_BLUR_AT_SECS = wall_whole_seconds().value_or(0);
          return;
        }
        if (MAIN_WINDOW_BLUR_AT_SECS == 0) return;
        auto now = wall_whole_seconds();
        if (!now) return;
        // A clock set back counts as no time away.
        std::uint64_t elapsed = *now > MAIN_WINDOW_BLUR_AT_SECS ? *now - MAIN_WINDOW_BLUR_AT_SECS : 0;
        if (elapsed < static_cast<std::uint64_t>(kSoftRecoverThreshold.count())) return;
        if (auto alive = watched.lock()) (void)alive->eval(kSoftRecoverScript);
        return;
      }
      case platform::WindowEventKind::CloseRequested:
        if (DESKTOP_SHUTTING_DOWN.load()) return;
        event.prevent_close();
        shutdown_desktop_shell(app);
        return;
      case platform::WindowEventKind::Destroyed:
        return;
    }
  });
}

}  // namespace core
