// The eleven overlay and HUD windows as one table of rows, and the family functions written
// once over the rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/window_recipe.h"
#include "overlays/guards.h"
#include "overlays/placement.h"
#include "platform/app.h"

namespace overlays {

// ---- the table ----

// What follows a successful build, before the answer.
enum class AfterBuild {
  ClickThrough,     // ignore cursor events, then the media-capture preferences
  MediaOnly,        // the media-capture preferences, nothing else
  MediaThenReShow,  // the media-capture preferences, then the HUD re-show
  ShowAndFocus,     // show, unminimize, focus when asked, then the media-capture preferences
};

// What a build that finds its label taken gives.
enum class TakenLabel {
  ReShowHud,     // a second lookup, the HUD re-show, false
  ShowAndFocus,  // a second lookup, show, unminimize and focus, true
  ReShowScaled,  // the scaled re-show with the build's size and focus (false when nothing is found)
  Error,         // the build's error text
};

// The diagnostic lines of an overlay that one command opens and closes.
struct ToggleLines {
  const char* tag;       // "[corvelind-overlay]"
  const char* invoked;   // first, on every call
  const char* found;     // the window exists, before its close
  const char* opening;   // followed by the page address
  const char* failed;    // followed by the build's error text
  const char* built;     // followed by "(label=" ... ")"
};

struct OverlayRow {
  core::WindowRow window;  // label, page, title, sizes, flags, background script, navigation guard
  PlacementRule place = nullptr;  // none: the framework centres the window
  std::mutex* ensure_lock = nullptr;  // the HUDs' own lock
  AfterBuild after_build = AfterBuild::MediaOnly;
  TakenLabel taken = TakenLabel::Error;
  // Scaled overlays: the scale in thousandths and the size at a scale.
  std::atomic<std::uint32_t>* scale_millis = nullptr;
  LogicalSize (*size_at)(double scale) = nullptr;
  const ToggleLines* lines = nullptr;
  // Runs last on a new window (the MDT device overlay's focus class).
  void (*on_built)(const platform::AppHandle& app, const platform::WebviewWindow& window) = nullptr;
};

const std::vector<OverlayRow>& overlay_windows();
// The row of a label of the table (a label outside it is a fault of the caller).
const OverlayRow& overlay_row(std::string_view label);
// The row's size at its current scale (its inner size when it has no scale).
LogicalSize current_size(const OverlayRow& row);

extern std::atomic<std::uint32_t> MDT_OVERLAY_SCALE_MILLIS;
extern std::atomic<std::uint32_t> RADIO_OVERLAY_SCALE_MILLIS;
extern std::atomic<std::uint32_t> PHONE_OVERLAY_SCALE_MILLIS;

extern std::mutex GPS_HUD_ENSURE_LOCK;
extern std::mutex SIGNAL_HUD_ENSURE_LOCK;
extern std::mutex BODYCAM_HUD_ENSURE_LOCK;
extern std::mutex DISPATCH_HUD_ENSURE_LOCK;
extern std::mutex LOCATION_HUD_ENSURE_LOCK;
extern std::mutex RADIO_PRESENCE_HUD_ENSURE_LOCK;

// A scale in thousandths: clamped to 0.6..1.6 and rounded half away from zero (not a
// number: 1000).
std::uint32_t overlay_scale_millis(double scale);

// ---- families ----

// True when the text holds "already exists": a label taken by another window or web view.
bool is_already_exists_error(std::string_view text);
// The radio presence HUD's height: absent gives 280, then 72..420 (not a number: 280).
double radio_presence_hud_height(std::optional<double> height);

// Size, place, click-through, show, unminimize; every failure dropped.
void show_hud_window(const platform::AppHandle& app, const OverlayRow& row, const platform::WebviewWindow& window,
                     LogicalSize size);
// Size, minimum and maximum size, place, show, unminimize, focus when asked, media preferences.
void show_scaled_window(const platform::AppHandle& app, const OverlayRow& row, const platform::WebviewWindow& window,
                        LogicalSize size, bool focus);
// show_scaled_window on the row's window when it exists; false when it does not.
bool show_existing_scaled(const platform::AppHandle& app, const OverlayRow& row, LogicalSize size, bool focus);

// Under the row's lock: the re-show of the window that exists (false), or a new one (true).
platform::Result<bool> ensure_hud(const platform::AppHandle& app, const OverlayRow& row, LogicalSize size);
// A new scaled window of the row, shown; a taken label as the row says.
platform::Result<bool> create_scaled(const platform::AppHandle& app, const OverlayRow& row, LogicalSize size,
                                     bool focus);
// Missing: created focused; visible (or its visibility unknown): hidden; hidden: re-shown.
platform::Result<bool> toggle_shown(const platform::AppHandle& app, const OverlayRow& row);
// Hides a visible window (true); false when it is missing, hidden or its visibility unknown.
platform::Result<bool> hide_shown(const platform::AppHandle& app, const OverlayRow& row);
// Closes the window when the listing holds it (false), else builds it (true).
platform::Result<bool> toggle_open(const platform::AppHandle& app, const OverlayRow& row);
// Closes a window that is visible or whose visibility is unknown (true); false otherwise.
platform::Result<bool> close_shown(const platform::AppHandle& app, const OverlayRow& row);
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
