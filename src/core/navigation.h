// Where the shell's windows may go.
#pragma once

#include <string>
#include <string_view>

#include "platform/app.h"
#include "url/url.h"

namespace core {

bool same_document_origin(const url::Url& a, const url::Url& b);
bool desktop_navigation_allowed(const url::Url& target, const url::Url& site_origin);
bool mdt_device_overlay_navigation_allowed(const url::Url& target, const url::Url& site_origin);
bool external_auth_nav_allowed(const url::Url& target);
bool static_asset_path(std::string_view path);
// The main window's navigation handler; holds the handle and a copy of the site origin.
bool guard_main_window_navigation(const platform::AppHandle& app, const url::Url& site_origin, const url::Url& target);
void reroute_post_logout_root(const platform::AppHandle& app);

}  // namespace core
