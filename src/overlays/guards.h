// The overlays' navigation guards and the MDT device overlay's focus class.
#pragma once

#include <string>

#include "platform/app.h"
#include "url/url.h"

namespace overlays {

bool guard_overlay_navigation(const platform::AppHandle& app, const url::Url& site_origin, const url::Url& target);
bool guard_mini_mdt_overlay_navigation(const platform::AppHandle& app, const url::Url& site_origin,
                                       const url::Url& target);
bool guard_mdt_device_overlay_navigation(const platform::AppHandle& app, const url::Url& site_origin,
                                         const url::Url& target);

inline constexpr const char* MDT_DEVICE_OVERLAY_ACTIVE_CLASS = "mdt-device-overlay-active";
std::string mdt_device_overlay_active_script(bool active);
void sync_mdt_device_overlay_active(const platform::WebviewWindow& window, bool active);
// Follows the window's focus with the class, through a weak hold of the window.
void attach_mdt_device_overlay_idle(const platform::AppHandle& app, const platform::WebviewWindow& window);

}  // namespace overlays
