// The overlay and HUD windows as the entry hands them to the dispatcher and shutdown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/command_row.h"
#include "platform/app.h"

namespace overlays {

// The overlay commands as dispatcher rows.
const std::vector<core::ShellCommand>& overlay_commands();
// The four HUD hides of shutdown, in their order (location, dispatch, radio presence,
// bodycam); every answer is dropped.
void hide_huds_for_shutdown(const platform::AppHandle& app);

// By label from the platform first, then by an exact match over all web view windows.
std::optional<platform::WebviewWindow> find_labeled_webview_window(const platform::AppHandle& app,
                                                                   const std::string& label);

// Synchronous: succeed when the window is missing; the error is the hide's own.
platform::Status hide_gps_hud_overlay(const platform::AppHandle& app);
platform::Status hide_signal_hud_overlay(const platform::AppHandle& app);
platform::Status hide_bodycam_hud_overlay(const platform::AppHandle& app);
platform::Status hide_dispatch_hud_overlay(const platform::AppHandle& app);
platform::Status hide_location_hud_overlay(const platform::AppHandle& app);
platform::Status hide_radio_presence_hud_overlay(const platform::AppHandle& app);
platform::Status close_tessor_lens_overlay(const platform::AppHandle& app);

// The bounds of an overlay's scale: the page's preferences and the stored scales keep to them.
inline constexpr double kMinOverlayScale = 0.6;
inline constexpr double kMaxOverlayScale = 1.6;

// Scales in the order MDT device, radio, phone; clamped and stored, never failing.
void apply_saved_overlay_window_scales(const platform::AppHandle& app, double mdt_scale, double radio_scale,
                                       double phone_scale);

// Bodies of the asynchronous commands, run as tasks on the async runtime.
platform::Result<bool> ensure_gps_hud_overlay(const platform::AppHandle& app);
platform::Result<bool> ensure_signal_hud_overlay(const platform::AppHandle& app);
platform::Result<bool> ensure_bodycam_hud_overlay(const platform::AppHandle& app);
platform::Result<bool> ensure_dispatch_hud_overlay(const platform::AppHandle& app);
platform::Result<bool> ensure_location_hud_overlay(const platform::AppHandle& app);
platform::Result<bool> ensure_radio_presence_hud_overlay(const platform::AppHandle& app, std::optional<double> height);
platform::Result<bool> toggle_phone_overlay(const platform::AppHandle& app);
platform::Result<bool> ensure_phone_overlay(const platform::AppHandle& app, std::optional<bool> focus);
platform::Result<bool> focus_phone_overlay(const platform::AppHandle& app);
platform::Result<bool> hide_phone_overlay(const platform::AppHandle& app);
platform::Result<bool> toggle_radio_overlay(const platform::AppHandle& app);
platform::Result<bool> hide_radio_overlay(const platform::AppHandle& app);
platform::Result<bool> toggle_mdt_device_overlay(const platform::AppHandle& app);
platform::Result<bool> hide_mdt_device_overlay(const platform::AppHandle& app);
platform::Result<bool> toggle_mini_mdt_overlay(const platform::AppHandle& app);
platform::Result<bool> toggle_tessor_lens_overlay(const platform::AppHandle& app);

}  // namespace overlays
