#include "overlays/overlays.h"

#include "overlays/families.h"

namespace overlays {

using platform::AppHandle;
using platform::Result;
using platform::Status;

std::optional<platform::WebviewWindow> find_labeled_webview_window(const AppHandle& app, const std::string& label) {
  if (auto window = app.get_webview_window(label)) return window;
  // The label each web view carries, not the listing's key.
  for (auto& [key, window] : app.webview_windows()) {
    (void)key;
    if (window.label() == label) return window;
  }
  return std::nullopt;
}

namespace {
platform::Result<bool> ensure(const AppHandle& app, Label<HudRow> label) {
  const HudRow& row = hud_row(label);
  return ensure_hud(app, row, row.window.inner_size);
}
}  // namespace

// ---- the HUDs ----

Status hide_gps_hud_overlay(const AppHandle& app) { return hide_if_open(app, labels::GPS_HUD.text); }
Status hide_signal_hud_overlay(const AppHandle& app) { return hide_if_open(app, labels::SIGNAL_HUD.text); }
Status hide_bodycam_hud_overlay(const AppHandle& app) { return hide_if_open(app, labels::BODYCAM_HUD.text); }
Status hide_dispatch_hud_overlay(const AppHandle& app) { return hide_if_open(app, labels::DISPATCH_HUD.text); }
Status hide_location_hud_overlay(const AppHandle& app) { return hide_if_open(app, labels::LOCATION_HUD.text); }
Status hide_radio_presence_hud_overlay(const AppHandle& app) {
  return hide_if_open(app, labels::RADIO_PRESENCE_HUD.text);
}

void hide_huds_for_shutdown(const AppHandle& app) {
  (void)hide_location_hud_overlay(app);
  (void)hide_dispatch_hud_overlay(app);
  (void)hide_radio_presence_hud_overlay(app);
  (void)hide_bodycam_hud_overlay(app);
}

Result<bool> ensure_gps_hud_overlay(const AppHandle& app) { return ensure(app, labels::GPS_HUD); }
Result<bool> ensure_signal_hud_overlay(const AppHandle& app) { return ensure(app, labels::SIGNAL_HUD); }
Result<bool> ensure_bodycam_hud_overlay(const AppHandle& app) { return ensure(app, labels::BODYCAM_HUD); }
Result<bool> ensure_dispatch_hud_overlay(const AppHandle& app) { return ensure(app, labels::DISPATCH_HUD); }
Result<bool> ensure_location_hud_overlay(const AppHandle& app) { return ensure(app, labels::LOCATION_HUD); }
Result<bool> ensure_radio_presence_hud_overlay(const AppHandle& app, std::optional<double> height) {
  return ensure_hud(app, hud_row(labels::RADIO_PRESENCE_HUD), {280, radio_presence_hud_height(height)});
}

void show_gps_hud_window(const AppHandle& app, const platform::WebviewWindow& window, double size) {
  show_hud_window(app, hud_row(labels::GPS_HUD), window, {size, size});
}
void show_signal_hud_window(const AppHandle& app, const platform::WebviewWindow& window, double width, double height) {
  show_hud_window(app, hud_row(labels::SIGNAL_HUD), window, {width, height});
}
void show_bodycam_hud_window(const AppHandle& app, const platform::WebviewWindow& window, double width, double height) {
  show_hud_window(app, hud_row(labels::BODYCAM_HUD), window, {width, height});
}
void show_dispatch_hud_window(const AppHandle& app, const platform::WebviewWindow& window, double width,
                              double height) {
  show_hud_window(app, hud_row(labels::DISPATCH_HUD), window, {width, height});
}
void show_location_hud_window(const AppHandle& app, const platform::WebviewWindow& window, double width,
                              double height) {
  show_hud_window(app, hud_row(labels::LOCATION_HUD), window, {width, height});
}
void show_radio_presence_hud_window(const AppHandle& app, const platform::WebviewWindow& window, double width,
                                    double height) {
  show_hud_window(app, hud_row(labels::RADIO_PRESENCE_HUD), window, {width, height});
}
LogicalPosition dispatch_hud_screen_position(const AppHandle& app, double width, double height) {
  return dispatch_hud_position(logical_screen(app), {width, height});
}

// ---- the phone and radio overlays ----

Result<bool> create_phone_overlay_window(const AppHandle& app, bool focus) {
  const ScaledRow& phone = scaled_row(labels::PHONE_OVERLAY);
  return create_scaled(app, phone, current_size(phone), focus);
}
bool show_existing_phone_overlay(const AppHandle& app, double width, double height, bool focus) {
  return show_existing_scaled(app, scaled_row(labels::PHONE_OVERLAY), {width, height}, focus);
}
Result<bool> toggle_phone_overlay(const AppHandle& app) { return toggle_shown(app, scaled_row(labels::PHONE_OVERLAY)); }
Result<bool> hide_phone_overlay(const AppHandle& app) { return hide_shown(app, scaled_row(labels::PHONE_OVERLAY)); }
Result<bool> toggle_radio_overlay(const AppHandle& app) { return toggle_shown(app, scaled_row(labels::RADIO_OVERLAY)); }
Result<bool> hide_radio_overlay(const AppHandle& app) { return hide_shown(app, scaled_row(labels::RADIO_OVERLAY)); }

Result<bool> ensure_phone_overlay(const AppHandle& app, std::optional<bool> focus_argument) {
  const ScaledRow& phone = scaled_row(labels::PHONE_OVERLAY);
  const bool focus = focus_argument.value_or(false);
  LogicalSize size = current_size(phone);
  auto window = find_labeled_webview_window(app, phone.window.label);
  if (!window) return create_scaled(app, phone, size, focus);
  auto visible = window->is_visible();
  if (visible.ok() && !*visible) return show_existing_scaled(app, phone, size, focus);
  // Already on screen (or its visibility unknown): brought back, never moved or resized.
  (void)window->unminimize();
  if (focus) (void)window->set_focus();
  return false;
}

Result<bool> focus_phone_overlay(const AppHandle& app) {
  auto window = find_labeled_webview_window(app, labels::PHONE_OVERLAY.text);
  if (!window) return false;
  auto visible = window->is_visible();
  if (!visible.ok() || !*visible) return false;
  (void)window->unminimize();
  auto focused = window->set_focus();
  if (!focused.ok()) return focused.error();
  return true;
}

// ---- the overlays one command opens and closes ----

Result<bool> toggle_mdt_device_overlay(const AppHandle& app) {
  return toggle_open(app, toggle_row(labels::MDT_DEVICE_OVERLAY));
}
// Closes rather than hides: the next toggle opens a fresh overlay.
Result<bool> hide_mdt_device_overlay(const AppHandle& app) {
  return close_shown(app, toggle_row(labels::MDT_DEVICE_OVERLAY));
}
Result<bool> toggle_mini_mdt_overlay(const AppHandle& app) {
  return toggle_open(app, toggle_row(labels::MINI_MDT_OVERLAY));
}
Result<bool> toggle_tessor_lens_overlay(const AppHandle& app) {
  return toggle_open(app, toggle_row(labels::TESSOR_LENS_OVERLAY));
}
Status close_tessor_lens_overlay(const AppHandle& app) { return close_listed(app, labels::TESSOR_LENS_OVERLAY.text); }

// ---- the dispatcher's rows ----

const std::vector<core::ShellCommand>& overlay_commands() {
  using core::ArgValues;
  using core::Runs;
  using core::bool_answer;
  using core::status_answer;
  using K = core::ArgKind;
  static const std::vector<core::ShellCommand> table = {
      {"hide_gps_hud_overlay", Runs::MainThread, {},
       [](const AppHandle& app, const ArgValues&) { return status_answer(hide_gps_hud_overlay(app)); }},
      {"hide_signal_hud_overlay", Runs::MainThread, {},
       [](const AppHandle& app, const ArgValues&) { return status_answer(hide_signal_hud_overlay(app)); }},
      {"hide_bodycam_hud_overlay", Runs::MainThread, {},
       [](const AppHandle& app, const ArgValues&) { return status_answer(hide_bodycam_hud_overlay(app)); }},
      {"hide_dispatch_hud_overlay", Runs::MainThread, {},
       [](const AppHandle& app, const ArgValues&) { return status_answer(hide_dispatch_hud_overlay(app)); }},
      {"hide_location_hud_overlay", Runs::MainThread, {},
       [](const AppHandle& app, const ArgValues&) { return status_answer(hide_location_hud_overlay(app)); }},
      {"hide_radio_presence_hud_overlay", Runs::MainThread, {},
       [](const AppHandle& app, const ArgValues&) { return status_answer(hide_radio_presence_hud_overlay(app)); }},
      {"close_tessor_lens_overlay", Runs::MainThread, {},
       [](const AppHandle& app, const ArgValues&) { return status_answer(close_tessor_lens_overlay(app)); }},
      {"sync_overlay_window_scales", Runs::MainThread,
       {{"mdtScale", K::Number}, {"radioScale", K::Number}, {"phoneScale", K::Number}},
       [](const AppHandle& app, const ArgValues& a) {
         apply_saved_overlay_window_scales(app, core::number_arg(a, 0), core::number_arg(a, 1), core::number_arg(a, 2));
         return core::null_answer();
       }},

      {"ensure_gps_hud_overlay", Runs::Task, {},
       [](const AppHandle& app, const ArgValues&) { return bool_answer(ensure_gps_hud_overlay(app)); }},
      {"ensure_signal_hud_overlay", Runs::Task, {},
       [](const AppHandle& app, const ArgValues&) { return bool_answer(ensure_signal_hud_overlay(app)); }},
      {"ensure_bodycam_hud_overlay", Runs::Task, {},
       [](const AppHandle& app, const ArgValues&) { return bool_answer(ensure_bodycam_hud_overlay(app)); }},
      {"ensure_dispatch_hud_overlay", Runs::Task, {},
       [](const AppHandle& app, const ArgValues&) { return bool_answer(ensure_dispatch_hud_overlay(app)); }},
      {"ensure_location_hud_overlay", Runs::Task, {},
       [](const AppHandle& app, const ArgValues&) { return bool_answer(ensure_location_hud_overlay(app)); }},
      {"ensure_radio_presence_hud_overlay", Runs::Task, {{"height", K::OptionalNumber}},
       [](const AppHandle& app, const ArgValues& a) {
         return bool_answer(ensure_radio_presence_hud_overlay(app, core::optional_number_arg(a, 0)));
       }},
      {"toggle_phone_overlay", Runs::Task, {},
       [](const AppHandle& app, const ArgValues&) { return bool_answer(toggle_phone_overlay(app)); }},
      {"ensure_phone_overlay", Runs::Task, {{"focus", K::OptionalBool}},
       [](const AppHandle& app, const ArgValues& a) {
         return bool_answer(ensure_phone_overlay(app, core::optional_bool_arg(a, 0)));
       }},
      {"focus_phone_overlay", Runs::Task, {},
       [](const AppHandle& app, const ArgValues&) { return bool_answer(focus_phone_overlay(app)); }},
      {"hide_phone_overlay", Runs::Task, {},
       [](const AppHandle& app, const ArgValues&) { return bool_answer(hide_phone_overlay(app)); }},
      {"toggle_radio_overlay", Runs::Task, {},
       [](const AppHandle& app, const ArgValues&) { return bool_answer(toggle_radio_overlay(app)); }},
      {"hide_radio_overlay", Runs::Task, {},
       [](const AppHandle& app, const ArgValues&) { return bool_answer(hide_radio_overlay(app)); }},
      {"toggle_mdt_device_overlay", Runs::Task, {},
       [](const AppHandle& app, const ArgValues&) { return bool_answer(toggle_mdt_device_overlay(app)); }},
      {"hide_mdt_device_overlay", Runs::Task, {},
       [](const AppHandle& app, const ArgValues&) { return bool_answer(hide_mdt_device_overlay(app)); }},
      {"toggle_mini_mdt_overlay", Runs::Task, {},
       [](const AppHandle& app, const ArgValues&) { return bool_answer(toggle_mini_mdt_overlay(app)); }},
      {"toggle_tessor_lens_overlay", Runs::Task, {},
       [](const AppHandle& app, const ArgValues&) { return bool_answer(toggle_tessor_lens_overlay(app)); }},
  };
  return table;
}

}  // namespace overlays
