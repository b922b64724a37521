#include "core/shutdown.h"

// Placeholder bodies; replaced as the shutdown work lands.
namespace core {
void shutdown_desktop_shell(const platform::AppHandle& app) { app.exit(0); }
void restart_app(const platform::AppHandle& app) { app.restart(); }
}  // namespace core
