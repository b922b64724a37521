#include "core/window_recipe.h"

#include <iterator>
#include <vector>

#include "core/navigation.h"
#include "core/site_origin.h"
#include "core/window_icon.h"
#include "platform/diag.h"

namespace core {

const char* const MEDIA_CAPTURE_PREFERENCE_KEYS[11] = {
    "mediaDevicesEnabled",
    "mediaCaptureRequiresSecureConnection",
    "mediaSourceEnabled",
    "screenCaptureEnabled",
    "displayCaptureEnabled",
    "captureVideoInUIProcessEnabled",
    "captureVideoInGPUProcessEnabled",
    "captureAudioInUIProcessEnabled",
    "captureAudioInGPUProcessEnabled",
    "peerConnectionEnabled",
    "mediaRecorderEnabled",
};

std::string page_initialization_script(const char* background_script) {
  return std::string(HOST_PTT_BRIDGE_SCRIPT) + "\n" + (background_script ? background_script : "");
}

platform::Image decode_window_icon(const platform::AppHandle&) {
  return decode_window_icon_bytes(std::vector<std::uint8_t>(std::begin(kWindowIconPng), std::end(kWindowIconPng)));
}

platform::Image decode_window_icon_bytes(const std::vector<std::uint8_t>& bytes) {
  auto image = platform::decode_png(bytes);
  // The icon is built into the program: one that does not decode means a broken build.
  if (!image.ok()) platform::diag::abort_process(kWindowIconPath);
  return std::move(image).value();
}

url::Url window_address(const WindowRow& row) {
  url::Url address = site_origin();
  address.set_pathname(row.path);
  address.set_query(row.query);
  return address;
}

platform::NavigationHandler navigation_handler(const platform::AppHandle& app, const url::Url& site_origin,
                                               NavigationPolicy policy) {
  return [app, site_origin, policy = std::move(policy)](const std::string& target_text) {
    auto target = url::parse(target_text);
    if (!std::holds_alternative<url::Url>(target)) return false;
    return policy(app, site_origin, std::get<url::Url>(target));
  };
}

platform::Result<platform::WindowOptions> window_options(const platform::AppHandle& app, const WindowRow& row) {
  platform::WindowOptions options;
  options.label = row.label;
  options.url = window_address(row).href();
  options.icon = decode_window_icon(app);
  if (auto taken = app.check_window_icon(*options.icon); !taken.ok()) return taken.error();
  options.initialization_script = page_initialization_script(row.background_script);
  options.browser_argument = kBrowserArgument;
  options.title = row.title;
  options.inner_size = row.inner_size;
  options.min_inner_size = row.min_inner_size;
  options.max_inner_size = row.max_inner_size;
  options.position = row.position;
  options.flags = row.flags;
  // A window without a policy of its own still keeps to the site's allowed pages.
  NavigationPolicy policy = row.navigation ? row.navigation : [](const platform::AppHandle&, const url::Url& origin,
                                                                 const url::Url& target) {
    return desktop_navigation_allowed(target, origin);
  };
  options.on_navigation = navigation_handler(app, site_origin(), std::move(policy));
  options.on_new_window = deny_new_window_requests;
  return options;
}

platform::Result<platform::WebviewWindow> build_recipe_window(const platform::AppHandle& app, const WindowRow& row) {
  auto options = window_options(app, row);
  if (!options.ok()) return options.error();
  auto window = app.build_window(std::move(options).value());
  if (!window.ok()) return window.error();
  (void)window->with_webview(apply_media_capture_preferences);
  return window;
}

void apply_media_capture_preferences(platform::NativeWebview& webview) {
  for (const char* key : MEDIA_CAPTURE_PREFERENCE_KEYS) set_pref_bool(webview, key, true);
}

void set_pref_bool(platform::NativeWebview& webview, const std::string& key, bool value) {
  auto set = webview.set_preference(key, value);
  if (!set.ok()) {
    std::string exception = set.error().display().empty() ? "unknown exception" : set.error().display();
    platform::diag::eprintln("[corvelind-macos-media] WKPreferences key '" + key + "' rejected by this WebKit build (" +
                             exception + "); continuing");
  }
}

bool deny_new_window_requests(const std::string&) { return false; }

void ensure_macos_media_devices(const platform::AppHandle& app, const std::optional<std::string>& label) {
  if (label && !label->empty()) {
    if (auto window = app.get_webview_window(*label)) (void)window->with_webview(apply_media_capture_preferences);
    return;
  }
  for (auto& [name, window] : app.webview_windows()) (void)window.with_webview(apply_media_capture_preferences);
}

}  // namespace core
