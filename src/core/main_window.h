// The main window: opening, focusing, the resume hooks and the close request.
#pragma once

#include <chrono>

#include "core/window_recipe.h"
#include "platform/app.h"

namespace core {

inline constexpr const char* kSoftRecoverScript =
    "window.dispatchEvent(new Event(\"corvelind:convex-session-soft-recover\"));";
// Focus back after this long or longer: the page is told to recover its session.
inline constexpr std::chrono::seconds kSoftRecoverThreshold{60};

// The main window's own settings; the recipe adds the rest.
WindowRow main_window_row();

platform::Status open_main_window(const platform::AppHandle& app);
void ensure_main_window_visible(const platform::AppHandle& app);
platform::Status focus_or_open_main_window(const platform::AppHandle& app);
// Native command.
platform::Status focus_main_window(const platform::AppHandle& app);
void attach_main_window_resume_hooks(const platform::AppHandle& app, const platform::WebviewWindow& window);

}  // namespace core
