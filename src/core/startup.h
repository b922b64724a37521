// Process start-up and the one-time setup step.
#pragma once

#include "platform/app.h"

namespace core {

// Builds and runs the application; returns only if the event loop returns.
void run(int argc, char** argv);
platform::Status setup_desktop_shell(const platform::AppHandle& app);

}  // namespace core
