// Shutdown and restart.
#pragma once

#include <atomic>

#include "platform/app.h"

namespace core {

// Set by the first shutdown and never cleared; while it is clear, the main window's
// close request turns into the shutdown.
extern std::atomic<bool> DESKTOP_SHUTTING_DOWN;

void shutdown_desktop_shell(const platform::AppHandle& app);
// Native command; the process is replaced, so the page gets no answer.
void restart_app(const platform::AppHandle& app);

}  // namespace core
