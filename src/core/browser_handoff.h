// Commands that hand an address to the default browser.
#pragma once

#include <string>

#include "platform/app.h"

namespace core {

platform::Status open_system_url(const platform::AppHandle& app, const std::string& url);
platform::Status open_discord_login_external(const platform::AppHandle& app, const std::string& url);

}  // namespace core
