// The family functions, each written once over its own kind of row.
#include <cmath>
#include <mutex>
#include <string>
#include <variant>

#include "core/site_origin.h"
#include "overlays/families.h"
#include "overlays/guards.h"
#include "overlays/overlays.h"
#include "platform/diag.h"

namespace overlays {

namespace {

using platform::AppHandle;
using platform::Error;
using platform::WebviewWindow;

// The site origin is set during setup, before any page can call: a call that still finds
// it unset ends with this text, and the process goes on.
Error origin_unset() { return Error{platform::ErrorKind::Runtime, "SITE_ORIGIN not initialized"}; }

void apply_media(const WebviewWindow& window) { (void)window.with_webview(core::apply_media_capture_preferences); }

enum class Step { Built, Refused, Failed };  // Refused: before the build (origin, icon)

struct BuildOutcome {
  Step step;
  std::optional<WebviewWindow> window;
  std::optional<Error> error;
};

// Where the window of a row goes at its size now: the HUDs and the scaled overlays by their
// rules, the toggled overlays centred as they were opened. None without a screen to go by.
std::optional<LogicalPosition> place_of(const HudRow& row, const Screen& screen, LogicalSize size) {
  return row.place(screen, size);
}
std::optional<LogicalPosition> place_of(const ScaledRow& row, const Screen& screen, LogicalSize size) {
  return row.place(screen, size);
}
std::optional<LogicalPosition> place_of(const ToggleRow&, const Screen& screen, LogicalSize size) {
  if (!screen) return std::nullopt;
  return LogicalPosition{at_least((screen->width - size.width) * 0.5, 0), at_least((screen->height - size.height) * 0.5, 0)};
}

// Each shown window placed again by its row, from the primary monitor as it is now.
void place_shown_again(const AppHandle& app) {
  const Screen screen = logical_screen(app);
  for (const auto& row : overlay_windows()) {
    auto window = find_labeled_webview_window(app, window_of(row).label);
    if (!window) continue;
    auto visible = window->is_visible();
    auto size = window->inner_size();
    if (!visible.ok() || !*visible || !size.ok()) continue;
    auto place = std::visit([&](const auto& family) { return place_of(family, screen, *size); }, row);
    if (place) (void)window->set_position(*place);
  }
}

// Once the first of the windows is made, the monitors' changes place them again.
void follow_monitors(const AppHandle& app) {
  static std::once_flag once;
  std::call_once(once, [&] {
    app.on_monitors_changed([weak = app.weak()] {
      if (auto held = weak.lock()) place_shown_again(*held);
    });
  });
}

// The window at the size; the family's sizing and placement run after the origin check,
// since a placement asks for the monitor.
template <class Fit>
BuildOutcome build_at_size(const AppHandle& app, const core::WindowRow& row_window, LogicalSize size, bool focused,
                           Fit&& fit) {
  if (!core::site_origin_ready()) return {Step::Refused, std::nullopt, origin_unset()};
  follow_monitors(app);
  core::WindowRow window = row_window;
  window.inner_size = size;
  fit(window);
  window.flags.focused = focused;
  auto options = core::window_options(app, window);
  if (!options.ok()) return {Step::Refused, std::nullopt, options.error()};
  auto built = app.build_window(std::move(options).value());
  if (!built.ok()) return {Step::Failed, std::nullopt, built.error()};
  return {Step::Built, std::move(built).value(), std::nullopt};
}

void fix_size(core::WindowRow& window, LogicalSize size) { window.min_inner_size = window.max_inner_size = size; }

void show_unminimize_focus(const WebviewWindow& window, bool focus) {
  (void)window.show();
  (void)window.unminimize();
  if (focus) (void)window.set_focus();
}

// ---- HUDs ----

BuildOutcome build_overlay(const AppHandle& app, const HudRow& row, LogicalSize size) {
  return build_at_size(app, row.window, size, row.window.flags.focused,
                       [&](core::WindowRow& window) { window.position = row.place(logical_screen(app), size); });
}

void after_build(const AppHandle& app, const HudRow& row, const WebviewWindow& window, LogicalSize size) {
  switch (row.after_build) {
    case AfterBuild::ClickThrough:
      (void)window.set_ignore_cursor_events(true);
      apply_media(window);
      break;
    case AfterBuild::MediaOnly:
      apply_media(window);
      break;
    case AfterBuild::MediaThenReShow:
      apply_media(window);
      show_hud_window(app, row, window, size);
      break;
  }
}

// A taken label re-shows the window that holds it; any other error is the answer.
platform::Result<bool> adopt_or_fail(const AppHandle& app, const HudRow& row, const Error& error, LogicalSize size) {
  if (!is_already_exists_error(error.display())) return error;
  auto window = find_labeled_webview_window(app, row.window.label);
  if (!window) return error;
  show_hud_window(app, row, *window, size);
  return false;
}

// ---- the phone and radio overlays ----

BuildOutcome build_overlay(const AppHandle& app, const ScaledRow& row, LogicalSize size, bool focus) {
  return build_at_size(app, row.window, size, focus, [&](core::WindowRow& window) {
    fix_size(window, size);
    window.position = row.place(logical_screen(app), size);
  });
}

// A taken label is adopted as the row says; any other error is the answer.
platform::Result<bool> adopt_or_fail(const AppHandle& app, const ScaledRow& row, const Error& error,
                                     LogicalSize size, bool focus) {
  if (!is_already_exists_error(error.display())) return error;
  if (row.taken == TakenLabel::ReShowScaled) return show_existing_scaled(app, row, size, focus);
  auto window = find_labeled_webview_window(app, row.window.label);
  if (!window) return error;
  show_unminimize_focus(*window, true);
  return true;
}

// ---- the overlays one command opens and closes ----

BuildOutcome build_overlay(const AppHandle& app, const ToggleRow& row, LogicalSize size) {
  return build_at_size(app, row.window, size, true, [&](core::WindowRow& window) {
    if (row.scale) fix_size(window, size);
  });
}

void log_line(const ToggleLines& lines, const std::string& text) {
  platform::diag::eprintln(std::string(lines.tag) + " " + text);
}

}  // namespace

bool is_already_exists_error(std::string_view text) { return text.find("already exists") != std::string_view::npos; }

double radio_presence_hud_height(std::optional<double> height) {
  double h = height.value_or(280);
  if (std::isnan(h)) return 280;
  return h < 72 ? 72 : h > 420 ? 420 : h;
}

void show_hud_window(const AppHandle& app, const HudRow& row, const WebviewWindow& window, LogicalSize size) {
  LogicalPosition position = row.place(logical_screen(app), size);
  (void)window.set_size(size);
  (void)window.set_position(position);
  (void)window.set_ignore_cursor_events(true);
  (void)window.show();
  (void)window.unminimize();
}

platform::Result<bool> ensure_hud(const AppHandle& app, const HudRow& row, LogicalSize size) {
  // Held across the lookup and the whole build, so calls side by side make one window.
  std::lock_guard lock(row.ensure_lock);
  if (auto window = find_labeled_webview_window(app, row.window.label)) {
    show_hud_window(app, row, *window, size);
    return false;
  }
  auto built = build_overlay(app, row, size);
  switch (built.step) {
    case Step::Refused: return *built.error;
    case Step::Failed: return adopt_or_fail(app, row, *built.error, size);
    case Step::Built: break;
  }
  after_build(app, row, *built.window, size);
  return true;
}

void show_scaled_window(const AppHandle& app, const ScaledRow& row, const WebviewWindow& window, LogicalSize size,
                        bool focus) {
  LogicalPosition position = row.place(logical_screen(app), size);
  (void)window.set_size(size);
  (void)window.set_min_size(size);
  (void)window.set_max_size(size);
  (void)window.set_position(position);
  show_unminimize_focus(window, focus);
  apply_media(window);
}

bool show_existing_scaled(const AppHandle& app, const ScaledRow& row, LogicalSize size, bool focus) {
  auto window = find_labeled_webview_window(app, row.window.label);
  if (!window) return false;
  show_scaled_window(app, row, *window, size, focus);
  return true;
}

platform::Result<bool> create_scaled(const AppHandle& app, const ScaledRow& row, LogicalSize size, bool focus) {
  auto built = build_overlay(app, row, size, focus);
  switch (built.step) {
    case Step::Refused: return *built.error;
    case Step::Failed: return adopt_or_fail(app, row, *built.error, size, focus);
    case Step::Built: break;
  }
  show_unminimize_focus(*built.window, focus);
  apply_media(*built.window);
  return true;
}

platform::Result<bool> toggle_shown(const AppHandle& app, const ScaledRow& row) {
  LogicalSize size = current_size(row);  // one reading for the whole call
  auto window = find_labeled_webview_window(app, row.window.label);
  if (!window) return create_scaled(app, row, size, true);
  auto visible = window->is_visible();
  if (visible.ok() && !*visible) return show_existing_scaled(app, row, size, true);
  // Visible, or its visibility unknown: hidden.
  auto hidden = window->hide();
  if (!hidden.ok()) return hidden.error();
  return false;
}

platform::Result<bool> hide_shown(const AppHandle& app, const ScaledRow& row) {
  auto window = find_labeled_webview_window(app, row.window.label);
  if (!window) return false;
  auto visible = window->is_visible();
  if (!visible.ok() || !*visible) return false;
  auto hidden = window->hide();
  if (!hidden.ok()) return hidden.error();
  return true;
}

platform::Result<bool> toggle_open(const AppHandle& app, const ToggleRow& row) {
  const ToggleLines& lines = row.lines;
  log_line(lines, lines.invoked);
  for (auto& [key, window] : app.webview_windows()) {
    (void)key;
    if (window.label() != row.window.label) continue;
    log_line(lines, lines.found);
    auto closed = window.close();
    if (!closed.ok()) return closed.error();
    return false;
  }
  if (!core::site_origin_ready()) return origin_unset();
  log_line(lines, lines.opening + platform::diag::loggable_address(core::window_address(row.window)));
  LogicalSize size = current_size(row);
  auto built = build_overlay(app, row, size);
  if (built.step == Step::Refused) return *built.error;
  if (built.step == Step::Failed) {
    log_line(lines, lines.failed + built.error->display());
    return *built.error;
  }
  log_line(lines, std::string(lines.built) + " (label=" + built.window->label() + ")");
  show_unminimize_focus(*built.window, true);
  apply_media(*built.window);
  row.on_built(app, *built.window);
  return true;
}

platform::Result<bool> close_shown(const AppHandle& app, const ToggleRow& row) {
  auto window = find_labeled_webview_window(app, row.window.label);
  if (!window) return false;
  auto visible = window->is_visible();
  if (visible.ok() && !*visible) return false;
  // Visible, or its visibility unknown: closed.
  auto closed = window->close();
  if (!closed.ok()) return closed.error();
  return true;
}

platform::Status hide_if_open(const AppHandle& app, const std::string& label) {
  auto window = find_labeled_webview_window(app, label);
  if (!window) return {};
  return window->hide();
}

platform::Status close_listed(const AppHandle& app, const std::string& label) {
  for (auto& [key, window] : app.webview_windows()) {
    (void)key;
    if (window.label() == label) return window.close();
  }
  return {};
}

}  // namespace overlays
