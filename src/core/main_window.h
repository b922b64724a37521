// The main window: opening, focusing, the resume hooks and the close request.
#pragma once

#include "platform/app.h"

namespace core {

inline constexpr const char* kMainWindowLabel = "main";

platform::Status open_main_window(const platform::AppHandle& app);
void ensure_main_window_visible(const platform::AppHandle& app);
platform::Status focus_or_open_main_window(const platform::AppHandle& app);
// Native command.
platform::Status focus_main_window(const platform::AppHandle& app);
void attach_main_window_resume_hooks(const platform::AppHandle& app, const platform::WebviewWindow& window);

}  // namespace core
