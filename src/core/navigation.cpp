#include "core/navigation.h"

// Placeholder bodies; replaced as the navigation-policy work lands.
namespace core {
bool same_document_origin(const url::Url&, const url::Url&) { return false; }
bool desktop_navigation_allowed(const url::Url&, const url::Url&) { return false; }
bool mdt_device_overlay_navigation_allowed(const url::Url&, const url::Url&) { return false; }
bool external_auth_nav_allowed(const url::Url&) { return false; }
bool static_asset_path(std::string_view) { return false; }
bool guard_main_window_navigation(const platform::AppHandle&, const url::Url&, const url::Url&) { return false; }
void reroute_post_logout_root(const platform::AppHandle&) {}
}  // namespace core
