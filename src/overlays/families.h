// The family functions, each written once over its own kind of row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "overlays/windows.h"
#include "platform/app.h"

namespace overlays {

// True when the text holds "already exists": a label taken by another window or web view.
bool is_already_exists_error(std::string_view text);
// The radio presence HUD's height: absent gives 280, then 72..420 (not a number: 280).
double radio_presence_hud_height(std::optional<double> height);

// ---- HUDs ----

// Size, place, click-through, show, unminimize; every failure dropped.
void show_hud_window(const platform::AppHandle& app, const HudRow& row, const platform::WebviewWindow& window,
                     LogicalSize size);
// Under the row's lock: the re-show of the window that exists (false), or a new one (true).
platform::Result<bool> ensure_hud(const platform::AppHandle& app, const HudRow& row, LogicalSize size);

// ---- the phone and radio overlays ----

// Size, minimum and maximum size, place, show, unminimize, focus when asked, media preferences.
void show_scaled_window(const platform::AppHandle& app, const ScaledRow& row, const platform::WebviewWindow& window,
                        LogicalSize size, bool focus);
// show_scaled_window on the row's window when it exists; false when it does not.
bool show_existing_scaled(const platform::AppHandle& app, const ScaledRow& row, LogicalSize size, bool focus);
// A new window of the row, shown; a taken label as the row says.
platform::Result<bool> create_scaled(const platform::AppHandle& app, const ScaledRow& row, LogicalSize size,
                                     bool focus);
// Missing: created focused; visible (or its visibility unknown): hidden; hidden: re-shown.
platform::Result<bool> toggle_shown(const platform::AppHandle& app, const ScaledRow& row);
// Hides a visible window (true); false when it is missing, hidden or its visibility unknown.
platform::Result<bool> hide_shown(const platform::AppHandle& app, const ScaledRow& row);

// ---- the overlays one command opens and closes ----

// Closes the window when the listing holds it (false), else builds it (true).
platform::Result<bool> toggle_open(const platform::AppHandle& app, const ToggleRow& row);
// Closes a window that is visible or whose visibility is unknown (true); false otherwise.
platform::Result<bool> close_shown(const platform::AppHandle& app, const ToggleRow& row);

// ---- any window by its label ----

// Hides the window when it exists; a missing window is no error.
platform::Status hide_if_open(const platform::AppHandle& app, const std::string& label);
// Closes the first listed window of the label; none is no error.
platform::Status close_listed(const platform::AppHandle& app, const std::string& label);

// ---- the names the system gives these steps ----

void show_gps_hud_window(const platform::AppHandle& app, const platform::WebviewWindow& window, double size);
void show_signal_hud_window(const platform::AppHandle& app, const platform::WebviewWindow& window, double width,
                            double height);
void show_bodycam_hud_window(const platform::AppHandle& app, const platform::WebviewWindow& window, double width,
                             double height);
void show_dispatch_hud_window(const platform::AppHandle& app, const platform::WebviewWindow& window, double width,
                              double height);
void show_location_hud_window(const platform::AppHandle& app, const platform::WebviewWindow& window, double width,
                              double height);
void show_radio_presence_hud_window(const platform::AppHandle& app, const platform::WebviewWindow& window,
                                    double width, double height);
LogicalPosition dispatch_hud_screen_position(const platform::AppHandle& app, double width, double height);
platform::Result<bool> create_phone_overlay_window(const platform::AppHandle& app, bool focus);
bool show_existing_phone_overlay(const platform::AppHandle& app, double width, double height, bool focus);

}  // namespace overlays
