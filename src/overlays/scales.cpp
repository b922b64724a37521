// The three overlay scales: clamped, stored in thousandths, applied to the open overlays.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "overlays/overlays.h"
#include "overlays/windows.h"
#include "platform/diag.h"

namespace overlays {

namespace {

// The last triple applied (MDT device, radio, phone); none before the first call.
struct LastApplied {
  std::mutex mutex;
  std::optional<std::array<std::uint32_t, 3>> triple;
};
LastApplied LAST_APPLIED_OVERLAY_SCALE_MILLIS;

// Two digits after the point, whatever the process locale.
std::string two_decimals(std::uint32_t millis) {
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, double(millis) / 1000.0, std::chars_format::fixed, 2).ptr;
  return std::string(text, end);
}

void fix_size(const platform::WebviewWindow& window, LogicalSize size) {
  (void)window.set_size(size);
  (void)window.set_min_size(size);
  (void)window.set_max_size(size);
}

// Shown or hidden alike; every failure dropped.
void resize_open(const platform::AppHandle& app, const ScaledRow& row) {
  auto window = find_labeled_webview_window(app, row.window.label);
  if (!window) return;
  LogicalSize size = current_size(row);
  LogicalPosition position = row.place(logical_screen(app), size);
  fix_size(*window, size);
  (void)window->set_position(position);
}

// The framework centred it at its build: it keeps its place.
void resize_open(const platform::AppHandle& app, const ToggleRow& row) {
  auto window = find_labeled_webview_window(app, row.window.label);
  if (!window) return;
  fix_size(*window, current_size(row));
}

}  // namespace

std::uint32_t overlay_scale_millis(double scale) {
  // Not a number never reaches the conversion: it counts as the default scale.
  if (std::isnan(scale)) return 1000;
  return static_cast<std::uint32_t>(std::lround(std::clamp(scale, kMinOverlayScale, kMaxOverlayScale) * 1000.0));
}

void apply_saved_overlay_window_scales(const platform::AppHandle& app, double mdt_scale, double radio_scale,
                                       double phone_scale) {
  const std::array<std::uint32_t, 3> triple = {overlay_scale_millis(mdt_scale), overlay_scale_millis(radio_scale),
                                               overlay_scale_millis(phone_scale)};
  {
    std::lock_guard lock(LAST_APPLIED_OVERLAY_SCALE_MILLIS.mutex);
    // The poll repeats the same values every second.
    if (LAST_APPLIED_OVERLAY_SCALE_MILLIS.triple == triple) return;
  }
  MDT_OVERLAY_SCALE_MILLIS.store(triple[0]);
  RADIO_OVERLAY_SCALE_MILLIS.store(triple[1]);
  PHONE_OVERLAY_SCALE_MILLIS.store(triple[2]);
  resize_open(app, toggle_row(labels::MDT_DEVICE_OVERLAY));
  resize_open(app, scaled_row(labels::RADIO_OVERLAY));
  resize_open(app, scaled_row(labels::PHONE_OVERLAY));
  std::lock_guard lock(LAST_APPLIED_OVERLAY_SCALE_MILLIS.mutex);
  LAST_APPLIED_OVERLAY_SCALE_MILLIS.triple = triple;
  platform::diag::eprintln("[corvelind-desktop] overlay window scales synced (mdt=" + two_decimals(triple[0]) +
                           ", radio=" + two_decimals(triple[1]) + ", phone=" + two_decimals(triple[2]) + ")");
}

}  // namespace overlays
