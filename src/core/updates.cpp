#include "core/updates.h"

// Placeholder bodies; replaced as the update-check work lands.
namespace core {
void spawn_updater_check(platform::AppHandle) {}
void run_update_check(const platform::AppHandle&) {}
}  // namespace core
