#include "overlays/overlays.h"

namespace overlays {

std::optional<platform::WebviewWindow> find_labeled_webview_window(const platform::AppHandle& app,
                                                                   const std::string& label) {
  if (auto window = app.get_webview_window(label)) return window;
  for (auto& [name, window] : app.webview_windows())
    if (name == label) return window;
  return std::nullopt;
}

namespace {
platform::Status hide_if_open(const platform::AppHandle& app, const std::string& label) {
  auto window = find_labeled_webview_window(app, label);
  if (!window) return {};
  return window->hide();
}
}  // namespace

platform::Status hide_gps_hud_overlay(const platform::AppHandle& app) { return hide_if_open(app, "gps-hud"); }
platform::Status hide_signal_hud_overlay(const platform::AppHandle& app) { return hide_if_open(app, "signal-hud"); }
platform::Status hide_bodycam_hud_overlay(const platform::AppHandle& app) { return hide_if_open(app, "bodycam-hud"); }
platform::Status hide_dispatch_hud_overlay(const platform::AppHandle& app) { return hide_if_open(app, "dispatch-hud"); }
platform::Status hide_location_hud_overlay(const platform::AppHandle& app) { return hide_if_open(app, "location-hud"); }
platform::Status hide_radio_presence_hud_overlay(const platform::AppHandle& app) {
  return hide_if_open(app, "radio-presence-hud");
}

platform::Status close_tessor_lens_overlay(const platform::AppHandle& app) {
  for (auto& [name, window] : app.webview_windows())
    if (name == "tessor-lens-overlay") return window.close();
  return {};
}

}  // namespace overlays
