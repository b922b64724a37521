// Shutdown and restart.
#pragma once

#include "platform/app.h"

namespace core {

void shutdown_desktop_shell(const platform::AppHandle& app);
// Native command; the process is replaced, so the page gets no answer.
void restart_app(const platform::AppHandle& app);

}  // namespace core
