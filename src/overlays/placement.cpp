// Where each window goes: pure rules over the primary monitor's logical size.
#include <cmath>

#include "overlays/placement.h"

namespace overlays {

Screen logical_screen(const platform::AppHandle& app) {
  auto monitor = app.primary_monitor();
  if (!monitor.ok() || !monitor->has_value()) return std::nullopt;
  const platform::Monitor& m = **monitor;
  return LogicalSize{double(m.size.width) / m.scale_factor, double(m.size.height) / m.scale_factor};
}

double at_least(double value, double floor) { return std::isnan(value) || value < floor ? floor : value; }

LogicalPosition gps_hud_position(const Screen& screen, LogicalSize size) {
  if (!screen) return {24, 480};
  return {24, at_least(screen->height - size.height - 28, 16)};
}

LogicalPosition signal_hud_position(const Screen& screen, LogicalSize size) {
  if (!screen) return {400, 12};
  return {at_least((screen->width - size.width) * 0.5, 0), 12};
}

LogicalPosition bodycam_hud_position(const Screen& screen, LogicalSize size) {
  if (!screen) return {16, 16};
  return {at_least(screen->width - size.width - 16, 0), 16};
}

LogicalPosition dispatch_hud_position(const Screen& screen, LogicalSize size) {
  if (!screen) return {14, 400};
  const double w = size.width, h = size.height, W = screen->width, H = screen->height;
  // Above the GPS HUD: 14 from the bottom edge, its 232 and a gap of 10.
  double y = at_least(H - 14 - 232 - 10 - h, 16);
  double x = W < w + 14 ? at_least(W - w - 8, 0) : 14;
  if (H < h + y) y = at_least(H - h - 16, 0);
  return {x, y};
}

LogicalPosition location_hud_position(const Screen& screen, LogicalSize size) {
  if (!screen) return {246, 20};
  return {246, at_least(screen->height - size.height - 28, 16)};
}

LogicalPosition radio_presence_hud_position(const Screen& screen, LogicalSize size) {
  if (!screen) return {16, 540};
  const double h = size.height, H = screen->height;
  double y = at_least((H - h) / 2, 16);
  if (H < h + y) y = at_least(H - h - 16, 0);
  return {at_least(screen->width - size.width - 16, 0), y};
}

LogicalPosition radio_overlay_position(const Screen& screen, LogicalSize size) {
  if (!screen) return {20, 20};
  return {at_least(screen->width - size.width - 20, 16), at_least(screen->height - size.height - 64, 16)};
}

LogicalPosition phone_overlay_position(const Screen& screen, LogicalSize size) {
  if (!screen) return {40, 40};
  return {at_least((screen->width - size.width) * 0.5, 16), at_least((screen->height - size.height) * 0.5, 16)};
}

}  // namespace overlays
