// The update check, once per start.
#pragma once

#include "platform/app.h"

namespace core {

void spawn_updater_check(platform::AppHandle app);
void run_update_check(const platform::AppHandle& app);

}  // namespace core
