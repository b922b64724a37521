// Where each overlay and HUD window goes: pure rules over the primary monitor's logical size.
#pragma once

#include <optional>

#include "platform/app.h"

namespace overlays {

using platform::LogicalPosition;
using platform::LogicalSize;

// The primary monitor's full size in logical points; none when there is no monitor to go by
// (the query failed, or there is no primary monitor).
using Screen = std::optional<LogicalSize>;
Screen logical_screen(const platform::AppHandle& app);

// The greater of value and floor; a value that is not a number gives the floor.
double at_least(double value, double floor);

// Where a window of the given size goes on the screen.
using Placement = LogicalPosition(const Screen& screen, LogicalSize size);
using PlacementRule = Placement*;

LogicalPosition gps_hud_position(const Screen& screen, LogicalSize size);
LogicalPosition signal_hud_position(const Screen& screen, LogicalSize size);
LogicalPosition bodycam_hud_position(const Screen& screen, LogicalSize size);
LogicalPosition dispatch_hud_position(const Screen& screen, LogicalSize size);
LogicalPosition location_hud_position(const Screen& screen, LogicalSize size);
LogicalPosition radio_presence_hud_position(const Screen& screen, LogicalSize size);
LogicalPosition radio_overlay_position(const Screen& screen, LogicalSize size);
LogicalPosition phone_overlay_position(const Screen& screen, LogicalSize size);

}  // namespace overlays
