// The eleven overlay and HUD windows as one table: what a row of each family holds, the
// table, and the lookups by label. A family reads only its own kind of row, so a field it
// needs is always there: a row without it does not compile.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/window_recipe.h"
#include "overlays/placement.h"
#include "platform/app.h"

namespace overlays {

// ---- the process-wide state the rows refer to ----

extern std::atomic<std::uint32_t> MDT_OVERLAY_SCALE_MILLIS;
extern std::atomic<std::uint32_t> RADIO_OVERLAY_SCALE_MILLIS;
extern std::atomic<std::uint32_t> PHONE_OVERLAY_SCALE_MILLIS;

extern std::mutex GPS_HUD_ENSURE_LOCK;
extern std::mutex SIGNAL_HUD_ENSURE_LOCK;
extern std::mutex BODYCAM_HUD_ENSURE_LOCK;
extern std::mutex DISPATCH_HUD_ENSURE_LOCK;
extern std::mutex LOCATION_HUD_ENSURE_LOCK;
extern std::mutex RADIO_PRESENCE_HUD_ENSURE_LOCK;

// A scale in thousandths: clamped to kMinOverlayScale..kMaxOverlayScale (overlays.h) and
// rounded half away from zero (not a number: 1000).
std::uint32_t overlay_scale_millis(double scale);

// ---- what a row is ----
// Every row starts with its window: label, page, title, sizes, flags, background script,
// navigation guard.

// A scale in thousandths and the window's size at a scale; a scaled window is built at that
// size as its minimum and maximum too.
struct OverlayScale {
  std::atomic<std::uint32_t>& millis;
  LogicalSize (&size_at)(double scale);
};

// What follows a HUD's successful build, before the answer.
enum class AfterBuild {
  ClickThrough,     // ignore cursor events, then the media-capture preferences
  MediaOnly,        // the media-capture preferences, nothing else
  MediaThenReShow,  // the media-capture preferences, then the HUD re-show
};

// A HUD: placed by its rule, built under its own lock; a taken label re-shows the window
// that holds it (false).
struct HudRow {
  core::WindowRow window;
  Placement& place;
  std::mutex& ensure_lock;
  AfterBuild after_build = AfterBuild::MediaOnly;
};

// What a scaled overlay's build that finds its label taken does.
enum class TakenLabel {
  ShowAndFocus,  // a second lookup, show, unminimize and focus (true); none: the build's error
  ReShowScaled,  // the scaled re-show with the build's size and focus (false when nothing is found)
};

// The phone and radio overlays: placed by their rule at their scale's size, shown and hidden
// by their commands; a new one is shown, unminimized and focused when asked.
struct ScaledRow {
  core::WindowRow window;
  Placement& place;
  OverlayScale scale;
  TakenLabel taken;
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

using OnBuilt = void(const platform::AppHandle& app, const platform::WebviewWindow& window);
inline void nothing_more(const platform::AppHandle&, const platform::WebviewWindow&) {}

// An overlay one command opens and closes: centred by the framework, built focused, its
// steps logged; a failed build is its error, whatever the text.
struct ToggleRow {
  core::WindowRow window;
  const ToggleLines& lines;
  std::optional<OverlayScale> scale;  // none: built at the window's own sizes
  OnBuilt& on_built = nothing_more;   // last on a new window, after its media preferences
};

using OverlayRow = std::variant<HudRow, ScaledRow, ToggleRow>;

// ---- the labels, each written once ----

// A label of the table, typed by its row's family: asking a family for another's row does
// not compile.
template <class Family>
struct Label {
  const char* text;
};

namespace labels {
inline constexpr Label<HudRow> GPS_HUD{"gps-hud"};
inline constexpr Label<HudRow> SIGNAL_HUD{"signal-hud"};
inline constexpr Label<HudRow> BODYCAM_HUD{"bodycam-hud"};
inline constexpr Label<HudRow> DISPATCH_HUD{"dispatch-hud"};
inline constexpr Label<HudRow> LOCATION_HUD{"location-hud"};
inline constexpr Label<HudRow> RADIO_PRESENCE_HUD{"radio-presence-hud"};
inline constexpr Label<ScaledRow> RADIO_OVERLAY{"radio-overlay"};
inline constexpr Label<ScaledRow> PHONE_OVERLAY{"phone-overlay"};
inline constexpr Label<ToggleRow> MDT_DEVICE_OVERLAY{"mdt-device-overlay"};
inline constexpr Label<ToggleRow> MINI_MDT_OVERLAY{"mini-mdt-overlay"};
inline constexpr Label<ToggleRow> TESSOR_LENS_OVERLAY{"tessor-lens-overlay"};
}  // namespace labels

// ---- the table and its lookups ----

const std::vector<OverlayRow>& overlay_windows();
// The window every row has.
const core::WindowRow& window_of(const OverlayRow& row);

// The row of a label of the table; a label outside it is a fault of the caller.
const OverlayRow& overlay_row(std::string_view label);
// The row of a named label, in its family.
const HudRow& hud_row(Label<HudRow> label);
const ScaledRow& scaled_row(Label<ScaledRow> label);
const ToggleRow& toggle_row(Label<ToggleRow> label);

// The size at the scale's current value.
LogicalSize scaled_size(const OverlayScale& scale);
LogicalSize current_size(const ScaledRow& row);
// The scaled size, or the window's inner size when the row has no scale.
LogicalSize current_size(const ToggleRow& row);

}  // namespace overlays
