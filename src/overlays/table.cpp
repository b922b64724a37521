// The eleven overlay and HUD windows: a change to one window is a change to its row.
#include <cstdlib>
#include <string>
#include <variant>

#include "overlays/guards.h"
#include "overlays/windows.h"
#include "platform/diag.h"

namespace overlays {

std::atomic<std::uint32_t> MDT_OVERLAY_SCALE_MILLIS{1000};
std::atomic<std::uint32_t> RADIO_OVERLAY_SCALE_MILLIS{1000};
std::atomic<std::uint32_t> PHONE_OVERLAY_SCALE_MILLIS{1000};

std::mutex GPS_HUD_ENSURE_LOCK;
std::mutex SIGNAL_HUD_ENSURE_LOCK;
std::mutex BODYCAM_HUD_ENSURE_LOCK;
std::mutex DISPATCH_HUD_ENSURE_LOCK;
std::mutex LOCATION_HUD_ENSURE_LOCK;
std::mutex RADIO_PRESENCE_HUD_ENSURE_LOCK;

namespace {

using core::TRANSPARENT_BACKGROUND_SCRIPT;
using core::TRANSPARENT_NO_CONTEXT_MENU_SCRIPT;
using platform::WindowFlags;

// Status displays over the game: on top, see-through, never taking the focus.
constexpr WindowFlags kHudFlags{.focused = false, .decorations = false, .transparent = true, .always_on_top = true,
                                .on_top_kind = platform::OnTopKind::Hud, .resizable = false, .shadow = false};
// Interactive overlays of a fixed, scaled size, placed by their rule.
constexpr WindowFlags kScaledFlags{.decorations = false, .transparent = true, .always_on_top = true,
                                   .resizable = false, .shadow = false};
// Interactive overlays the framework centres.
constexpr WindowFlags kCentredFlags{.center = true, .decorations = false, .transparent = true, .always_on_top = true,
                                    .shadow = false};

LogicalSize mdt_device_size(double s) {
  double w = s * 820;
  return {w, (1430 * w) / 2131};
}
LogicalSize radio_overlay_size(double s) { return {320 * s, 860 * s}; }
LogicalSize phone_overlay_size(double s) { return {350 * s, 720 * s}; }

const ToggleLines kMdtDeviceLines{"[corvelind-overlay]", "toggle mdt device invoked", "mdt device overlay found -> closing",
                                  "opening mdt device overlay at ", "mdt device BUILD FAILED: ",
                                  "mdt device overlay built"};
const ToggleLines kMiniMdtLines{"[corvelind-overlay]", "toggle invoked", "existing overlay found -> closing",
                                "opening mini overlay at ", "BUILD FAILED: ", "mini overlay window built"};
const ToggleLines kLensLines{"[tessor-lens]", "toggle invoked", "existing overlay found -> closing",
                             "opening overlay at ", "BUILD FAILED: ", "overlay window built"};

template <class Family>
core::WindowRow page(Label<Family> label, const char* path, const char* title, LogicalSize size,
                     std::optional<LogicalSize> min, std::optional<LogicalSize> max, WindowFlags flags,
                     const char* script, core::NavigationPolicy guard) {
  return core::WindowRow{.label = label.text,
                         .path = path,
                         .query = "shell=desktop",
                         .title = title,
                         .inner_size = size,
                         .min_inner_size = min,
                         .max_inner_size = max,
                         .flags = flags,
                         .background_script = script,
                         .navigation = std::move(guard)};
}

// Marks the document focused and follows the window's focus from then on.
void follow_mdt_device_focus(const platform::AppHandle& app, const platform::WebviewWindow& window) {
  sync_mdt_device_overlay_active(window, true);
  attach_mdt_device_overlay_idle(app, window);
}

std::vector<OverlayRow> make_table() {
  using S = LogicalSize;
  return {
      // The GPS HUD's minimum lies above its size: both are asked for as they stand.
      HudRow{.window = page(labels::GPS_HUD, "/mdt/gps-hud", "Corvelind GPS", {220, 220}, S{240, 240},
                            S{520, 520}, kHudFlags, TRANSPARENT_NO_CONTEXT_MENU_SCRIPT, guard_overlay_navigation),
             .place = gps_hud_position, .ensure_lock = GPS_HUD_ENSURE_LOCK, .after_build = AfterBuild::ClickThrough},
      HudRow{.window = page(labels::SIGNAL_HUD, "/mdt/signal-hud", "Corvelind Signal", {480, 96}, S{360, 56},
                            S{520, 96}, kHudFlags, TRANSPARENT_BACKGROUND_SCRIPT, guard_overlay_navigation),
             .place = signal_hud_position, .ensure_lock = SIGNAL_HUD_ENSURE_LOCK,
             .after_build = AfterBuild::ClickThrough},
      HudRow{.window = page(labels::BODYCAM_HUD, "/mdt/bodycam-hud", "Corvelind Bodycam", {300, 128},
                            S{260, 88}, S{340, 200}, kHudFlags, TRANSPARENT_BACKGROUND_SCRIPT, guard_overlay_navigation),
             .place = bodycam_hud_position, .ensure_lock = BODYCAM_HUD_ENSURE_LOCK,
             .after_build = AfterBuild::MediaThenReShow},
      // Clickable until its first re-show: the build makes it see-through, not click-through.
      HudRow{.window = page(labels::DISPATCH_HUD, "/mdt/dispatch-hud", "Corvelind Dispatch", {300, 216},
                            S{280, 120}, S{340, 280}, kHudFlags, TRANSPARENT_BACKGROUND_SCRIPT, guard_overlay_navigation),
             .place = dispatch_hud_position, .ensure_lock = DISPATCH_HUD_ENSURE_LOCK,
             .after_build = AfterBuild::MediaOnly},
      HudRow{.window = page(labels::LOCATION_HUD, "/mdt/location-hud", "Corvelind Location", {268, 172},
                            S{220, 72}, S{300, 240}, kHudFlags, TRANSPARENT_BACKGROUND_SCRIPT, guard_overlay_navigation),
             .place = location_hud_position, .ensure_lock = LOCATION_HUD_ENSURE_LOCK,
             .after_build = AfterBuild::MediaThenReShow},
      HudRow{.window = page(labels::RADIO_PRESENCE_HUD, "/mdt/radio-presence-hud", "Corvelind Radio", {280, 280},
                            S{240, 72}, S{300, 420}, kHudFlags, TRANSPARENT_BACKGROUND_SCRIPT,
                            guard_overlay_navigation),
             .place = radio_presence_hud_position, .ensure_lock = RADIO_PRESENCE_HUD_ENSURE_LOCK,
             .after_build = AfterBuild::MediaThenReShow},
      ScaledRow{.window = page(labels::RADIO_OVERLAY, "/mdt/radio-overlay", "Corvelind Radio Overlay", {320, 860},
                               std::nullopt, std::nullopt, kScaledFlags, TRANSPARENT_NO_CONTEXT_MENU_SCRIPT,
                               guard_overlay_navigation),
                .place = radio_overlay_position, .scale = {RADIO_OVERLAY_SCALE_MILLIS, radio_overlay_size},
                .taken = TakenLabel::ShowAndFocus},
      ScaledRow{.window = page(labels::PHONE_OVERLAY, "/mdt/phone-overlay", "Corvelind Phone", {350, 720},
                               std::nullopt, std::nullopt, kScaledFlags, TRANSPARENT_NO_CONTEXT_MENU_SCRIPT,
                               guard_overlay_navigation),
                .place = phone_overlay_position, .scale = {PHONE_OVERLAY_SCALE_MILLIS, phone_overlay_size},
                .taken = TakenLabel::ReShowScaled},
      ToggleRow{.window = page(labels::MDT_DEVICE_OVERLAY, "/mdt/device-overlay", "Tessor MDT",
                               {820, 1430.0 * 820 / 2131}, std::nullopt, std::nullopt,
                               WindowFlags{.center = true, .decorations = false, .transparent = true,
                                           .always_on_top = true, .resizable = false, .maximizable = false,
                                           .shadow = false},
                               TRANSPARENT_BACKGROUND_SCRIPT, guard_mdt_device_overlay_navigation),
                .lines = kMdtDeviceLines, .scale = OverlayScale{MDT_OVERLAY_SCALE_MILLIS, mdt_device_size},
                .on_built = follow_mdt_device_focus},
      ToggleRow{.window = page(labels::MINI_MDT_OVERLAY, "/mdt/mini-overlay", "Corvelind Overlay", {380, 540},
                               S{280, 320}, std::nullopt, kCentredFlags, TRANSPARENT_BACKGROUND_SCRIPT,
                               guard_mini_mdt_overlay_navigation),
                .lines = kMiniMdtLines},
      ToggleRow{.window = page(labels::TESSOR_LENS_OVERLAY, "/mdt/tessor-lens", "Tessor Lens", {1000, 640},
                               S{380, 420}, std::nullopt, kCentredFlags, TRANSPARENT_BACKGROUND_SCRIPT,
                               guard_overlay_navigation),
                .lines = kLensLines},
  };
}

// The row of the family its label names; a row of the table in another family than its
// label's is a fault of the table.
template <class Family>
const Family& family_row(std::string_view label, const char* family) {
  if (const auto* row = std::get_if<Family>(&overlay_row(label))) return *row;
  platform::diag::abort_process("the overlay window " + std::string(label) + " is not " + family);
}

}  // namespace

const std::vector<OverlayRow>& overlay_windows() {
  static const std::vector<OverlayRow> table = make_table();
  return table;
}

const core::WindowRow& window_of(const OverlayRow& row) {
  return std::visit([](const auto& family) -> const core::WindowRow& { return family.window; }, row);
}

const OverlayRow& overlay_row(std::string_view label) {
  for (const auto& row : overlay_windows())
    if (window_of(row).label == label) return row;
  platform::diag::abort_process("no overlay window is labelled " + std::string(label));
}

const HudRow& hud_row(Label<HudRow> label) { return family_row<HudRow>(label.text, "a HUD"); }
const ScaledRow& scaled_row(Label<ScaledRow> label) { return family_row<ScaledRow>(label.text, "a scaled overlay"); }
const ToggleRow& toggle_row(Label<ToggleRow> label) { return family_row<ToggleRow>(label.text, "a toggled overlay"); }

LogicalSize scaled_size(const OverlayScale& scale) { return scale.size_at(double(scale.millis.load()) / 1000.0); }
LogicalSize current_size(const ScaledRow& row) { return scaled_size(row.scale); }
LogicalSize current_size(const ToggleRow& row) {
  return row.scale ? scaled_size(*row.scale) : row.window.inner_size;
}

}  // namespace overlays
