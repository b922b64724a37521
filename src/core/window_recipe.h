// What every window of the shell shares: page scripts, media preferences, new-window refusal,
// and the recipe that turns one row of window settings into the platform's options.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "url/url.h"

namespace core {

extern const char* const HOST_PTT_BRIDGE_SCRIPT;
extern const char* const DARK_BACKGROUND_SCRIPT;
extern const char* const TRANSPARENT_BACKGROUND_SCRIPT;
extern const char* const TRANSPARENT_NO_CONTEXT_MENU_SCRIPT;

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kBrowserArgument = "--autoplay-policy=no-user-gesture-required";
inline constexpr const char* kWindowIconPath = "icons/icon.png";

// The eleven WebKit preference keys, in the order they are set.
extern const char* const MEDIA_CAPTURE_PREFERENCE_KEYS[11];

// A window's navigation policy: the handle and the site-origin copy are the window's own.
using NavigationPolicy =
    std::function<bool(const platform::AppHandle& app, const url::Url& site_origin, const url::Url& target)>;

// One window of the shell: everything that is its own. The recipe adds the rest.
struct WindowRow {
  std::string label;
  std::string path;   // site path, replacing the site origin's
  std::string query;  // replaces the site origin's query
  std::string title;
  platform::LogicalSize inner_size;
  std::optional<platform::LogicalSize> min_inner_size;
  std::optional<platform::LogicalSize> max_inner_size;
  std::optional<platform::LogicalPosition> position;
  platform::WindowFlags flags;
  const char* background_script = nullptr;
  NavigationPolicy navigation;
};

// The page initialization script of a window: the bridge, a line feed, the background script.
std::string page_initialization_script(const char* background_script);
// The built-in window icon, decoded anew for each window.
platform::Image decode_window_icon(const platform::AppHandle& app);
// Fatal ("icons/icon.png") when the bytes do not decode.
platform::Image decode_window_icon_bytes(const std::vector<std::uint8_t>& bytes);
// The site address of a row: SITE_ORIGIN with the row's path and query.
url::Url window_address(const WindowRow& row);
// The text a window's navigation handler receives, parsed; a target that does not parse is refused.
platform::NavigationHandler navigation_handler(const platform::AppHandle& app, const url::Url& site_origin,
                                               NavigationPolicy policy);
// The row with the recipe: address, icon, scripts, browser argument, handlers. Fails only
// when the framework refuses the icon.
platform::Result<platform::WindowOptions> window_options(const platform::AppHandle& app, const WindowRow& row);
// Builds the row's window, then turns on its media-capture preferences (their failure ignored).
platform::Result<platform::WebviewWindow> build_recipe_window(const platform::AppHandle& app, const WindowRow& row);

// The native web view closure that turns on the media-capture preferences.
void apply_media_capture_preferences(platform::NativeWebview& webview);
// Never fails: a key the engine refuses is logged and skipped.
void set_pref_bool(platform::NativeWebview& webview, const std::string& key, bool value);
// Refuses every request of a page to open a window.
bool deny_new_window_requests(const std::string& url);

// Native command; always answers null.
void ensure_macos_media_devices(const platform::AppHandle& app, const std::optional<std::string>& label);

}  // namespace core
