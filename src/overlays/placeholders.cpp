#include "overlays/overlays.h"

// Placeholder bodies; the overlay and HUD windows themselves come with their own work.
namespace overlays {

namespace {
platform::Error not_available() { return platform::Error{platform::ErrorKind::Unsupported, "not available in this build"}; }
}  // namespace

void apply_saved_overlay_window_scales(const platform::AppHandle&, double, double, double) {}

platform::Result<bool> ensure_gps_hud_overlay(const platform::AppHandle&) { return not_available(); }
platform::Result<bool> ensure_signal_hud_overlay(const platform::AppHandle&) { return not_available(); }
platform::Result<bool> ensure_bodycam_hud_overlay(const platform::AppHandle&) { return not_available(); }
platform::Result<bool> ensure_dispatch_hud_overlay(const platform::AppHandle&) { return not_available(); }
platform::Result<bool> ensure_location_hud_overlay(const platform::AppHandle&) { return not_available(); }
platform::Result<bool> ensure_radio_presence_hud_overlay(const platform::AppHandle&, std::optional<double>) {
  return not_available();
}
platform::Result<bool> toggle_phone_overlay(const platform::AppHandle&) { return not_available(); }
platform::Result<bool> ensure_phone_overlay(const platform::AppHandle&, std::optional<bool>) { return not_available(); }
platform::Result<bool> focus_phone_overlay(const platform::AppHandle&) { return not_available(); }
platform::Result<bool> hide_phone_overlay(const platform::AppHandle&) { return not_available(); }
platform::Result<bool> toggle_radio_overlay(const platform::AppHandle&) { return not_available(); }
platform::Result<bool> hide_radio_overlay(const platform::AppHandle&) { return not_available(); }
platform::Result<bool> toggle_mdt_device_overlay(const platform::AppHandle&) { return not_available(); }
platform::Result<bool> hide_mdt_device_overlay(const platform::AppHandle&) { return not_available(); }
platform::Result<bool> toggle_mini_mdt_overlay(const platform::AppHandle&) { return not_available(); }
platform::Result<bool> toggle_tessor_lens_overlay(const platform::AppHandle&) { return not_available(); }

}  // namespace overlays
