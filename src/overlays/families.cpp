// The family functions, each written once over the window table.
#include <cmath>
#include <string>

#include "core/site_origin.h"
#include "overlays/overlays.h"
#include "overlays/windows.h"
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

// The row's window at the size, placed by its rule from a fresh monitor query.
BuildOutcome build_overlay(const AppHandle& app, const OverlayRow& row, LogicalSize size, bool focused) {
  if (!core::site_origin_ready()) return {Step::Refused, std::nullopt, origin_unset()};
  core::WindowRow window = row.window;
  window.inner_size = size;
  if (row.size_at) window.min_inner_size = window.max_inner_size = size;
  if (row.place) window.position = row.place(logical_screen(app), size);
  window.flags.focused = focused;
  auto options = core::window_options(app, window);
  if (!options.ok()) return {Step::Refused, std::nullopt, options.error()};
  auto built = app.build_window(std::move(options).value());
  if (!built.ok()) return {Step::Failed, std::nullopt, built.error()};
  return {Step::Built, std::move(built).value(), std::nullopt};
}

void after_build(const AppHandle& app, const OverlayRow& row, const WebviewWindow& window, LogicalSize size,
                 bool focus) {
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
    case AfterBuild::ShowAndFocus:
      (void)window.show();
      (void)window.unminimize();
      if (focus) (void)window.set_focus();
      apply_media(window);
      break;
  }
  if (row.on_built) row.on_built(app, window);
}

// A failed build: a taken label is adopted as the row says; any other error is the answer.
platform::Result<bool> adopt_or_fail(const AppHandle& app, const OverlayRow& row, const Error& error, LogicalSize size,
                                     bool focus) {
  if (row.taken == TakenLabel::Error || !is_already_exists_error(error.display())) return error;
  if (row.taken == TakenLabel::ReShowScaled) return show_existing_scaled(app, row, size, focus);
  auto window = find_labeled_webview_window(app, row.window.label);
  if (!window) return error;
  if (row.taken == TakenLabel::ReShowHud) {
    show_hud_window(app, row, *window, size);
    return false;
  }
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
  return true;
}

platform::Result<bool> build_and_show(const AppHandle& app, const OverlayRow& row, LogicalSize size, bool focus) {
  auto built = build_overlay(app, row, size, focus);
  switch (built.step) {
    case Step::Refused: return *built.error;
    case Step::Failed: return adopt_or_fail(app, row, *built.error, size, focus);
    case Step::Built: break;
  }
  after_build(app, row, *built.window, size, focus);
  return true;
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

void show_hud_window(const AppHandle& app, const OverlayRow& row, const WebviewWindow& window, LogicalSize size) {
  LogicalPosition position = row.place(logical_screen(app), size);
  (void)window.set_size(size);
  (void)window.set_position(position);
  (void)window.set_ignore_cursor_events(true);
  (void)window.show();
  (void)window.unminimize();
}

void show_scaled_window(const AppHandle& app, const OverlayRow& row, const WebviewWindow& window, LogicalSize size,
                        bool focus) {
  LogicalPosition position = row.place(logical_screen(app), size);
  (void)window.set_size(size);
  (void)window.set_min_size(size);
  (void)window.set_max_size(size);
  (void)window.set_position(position);
  (void)window.show();
  (void)window.unminimize();
  if (focus) (void)window.set_focus();
  apply_media(window);
}

bool show_existing_scaled(const AppHandle& app, const OverlayRow& row, LogicalSize size, bool focus) {
  auto window = find_labeled_webview_window(app, row.window.label);
  if (!window) return false;
  show_scaled_window(app, row, *window, size, focus);
  return true;
}

platform::Result<bool> ensure_hud(const AppHandle& app, const OverlayRow& row, LogicalSize size) {
  // Held across the lookup and the whole build, so calls side by side make one window.
  std::lock_guard lock(*row.ensure_lock);
  if (auto window = find_labeled_webview_window(app, row.window.label)) {
    show_hud_window(app, row, *window, size);
    return false;
  }
  return build_and_show(app, row, size, row.window.flags.focused);
}

platform::Result<bool> create_scaled(const AppHandle& app, const OverlayRow& row, LogicalSize size, bool focus) {
  return build_and_show(app, row, size, focus);
}

platform::Result<bool> toggle_shown(const AppHandle& app, const OverlayRow& row) {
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

platform::Result<bool> hide_shown(const AppHandle& app, const OverlayRow& row) {
  auto window = find_labeled_webview_window(app, row.window.label);
  if (!window) return false;
  auto visible = window->is_visible();
  if (!visible.ok() || !*visible) return false;
  auto hidden = window->hide();
  if (!hidden.ok()) return hidden.error();
  return true;
}

platform::Result<bool> close_shown(const AppHandle& app, const OverlayRow& row) {
  auto window = find_labeled_webview_window(app, row.window.label);
  if (!window) return false;
  auto visible = window->is_visible();
  if (visible.ok() && !*visible) return false;
  // Visible, or its visibility unknown: closed.
  auto closed = window->close();
  if (!closed.ok()) return closed.error();
  return true;
}

platform::Result<bool> toggle_open(const AppHandle& app, const OverlayRow& row) {
  const ToggleLines& lines = *row.lines;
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
  log_line(lines, lines.opening + log_safe_url(core::window_address(row.window)));
  LogicalSize size = current_size(row);
  auto built = build_overlay(app, row, size, true);
  if (built.step == Step::Refused) return *built.error;
  if (built.step == Step::Failed) {
    log_line(lines, lines.failed + built.error->display());
    return *built.error;
  }
  log_line(lines, std::string(lines.built) + " (label=" + built.window->label() + ")");
  after_build(app, row, *built.window, size, true);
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
