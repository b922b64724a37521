// What every window of the shell shares: page scripts, media preferences, new-window refusal.
#pragma once

#include <optional>
#include <string>

#include "platform/app.h"

namespace core {

extern const char* const HOST_PTT_BRIDGE_SCRIPT;
extern const char* const DARK_BACKGROUND_SCRIPT;
extern const char* const TRANSPARENT_BACKGROUND_SCRIPT;
extern const char* const TRANSPARENT_NO_CONTEXT_MENU_SCRIPT;

inline constexpr const char* kBrowserArgument = "--autoplay-policy=no-user-gesture-required";

// The native web view closure that turns on the media-capture preferences.
void apply_media_capture_preferences(platform::NativeWebview& webview);
void set_pref_bool(platform::NativeWebview& webview, const std::string& key, bool value);
// Refuses every request of a page to open a window.
bool deny_new_window_requests(const std::string& url);

// Native command; always answers null.
void ensure_macos_media_devices(const platform::AppHandle& app, const std::optional<std::string>& label);

}  // namespace core
