// The site the shell shows, and its production/canary channel.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/app.h"
#include "url/url.h"

namespace core {

// "production" or "canary".
using SiteChannel = std::string;

// Guarded read of SITE_ORIGIN: fatal ("SITE_ORIGIN not initialized") while unset.
const url::Url& site_origin();
// True once prime_site_origin_cache has run (readers that may come early check this).
bool site_origin_ready();

void prime_site_origin_cache(const platform::AppHandle& app);
std::optional<SiteChannel> read_persisted_desktop_site_channel(const platform::AppHandle& app);
platform::Result<std::filesystem::path> desktop_site_channel_path(const platform::AppHandle& app);

// Native commands.
std::string get_desktop_site_channel(const platform::AppHandle& app);
// On success restarts the application and gives no answer.
platform::Status set_desktop_site_channel(const platform::AppHandle& app, const std::string& channel);

}  // namespace core
