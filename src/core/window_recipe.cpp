#include "core/window_recipe.h"

// Placeholder bodies; replaced as the window-recipe work lands.
namespace core {
const char* const HOST_PTT_BRIDGE_SCRIPT = "";
const char* const DARK_BACKGROUND_SCRIPT = "";
const char* const TRANSPARENT_BACKGROUND_SCRIPT = "";
const char* const TRANSPARENT_NO_CONTEXT_MENU_SCRIPT = "";
void apply_media_capture_preferences(platform::NativeWebview&) {}
void set_pref_bool(platform::NativeWebview&, const std::string&, bool) {}
bool deny_new_window_requests(const std::string&) { return false; }
void ensure_macos_media_devices(const platform::AppHandle&, const std::optional<std::string>&) {}
}  // namespace core
