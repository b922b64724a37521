#include "core/main_window.h"

// Placeholder bodies; replaced as the main-window work lands.
namespace core {
platform::Status open_main_window(const platform::AppHandle&) { return platform::Error::other("not built yet"); }
void ensure_main_window_visible(const platform::AppHandle&) {}
platform::Status focus_or_open_main_window(const platform::AppHandle&) { return platform::Error::other("not built yet"); }
platform::Status focus_main_window(const platform::AppHandle&) { return platform::Error::other("not built yet"); }
void attach_main_window_resume_hooks(const platform::AppHandle&, const platform::WebviewWindow&) {}
}  // namespace core
