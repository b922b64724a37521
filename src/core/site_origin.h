// The site the shell shows, and its production/canary channel.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "url/url.h"

namespace core {

// "production" or "canary".
using SiteChannel = std::string;

inline constexpr const char* kSiteOriginEnvVar = "CORVELIND_RADIO_URL";
inline constexpr const char* kSiteChannelFileName = "corvelind_desktop_site_channel.txt";

// Guarded read of SITE_ORIGIN: fatal ("SITE_ORIGIN not initialized") while unset.
const url::Url& site_origin();
// True once prime_site_origin_cache has run (readers that may come early check this).
bool site_origin_ready();

// The built-in site addresses.
std::string production_site_address();
std::string canary_site_address();
// The site the sources name, in order: the override, the persisted channel, production.
url::Url choose_site_origin(const platform::AppHandle& app);
// Sets SITE_ORIGIN from choose_site_origin; a second call is fatal.
void prime_site_origin_cache(const platform::AppHandle& app);

// Unicode white space trimmed at both ends, ASCII letters lower-cased; nullopt for text
// that is not UTF-8.
std::optional<std::string> normalize_channel_text(std::string_view bytes);
std::optional<SiteChannel> read_persisted_desktop_site_channel(const platform::AppHandle& app);
platform::Result<std::filesystem::path> desktop_site_channel_path(const platform::AppHandle& app);

// Native commands.
std::string get_desktop_site_channel(const platform::AppHandle& app);
// On success restarts the application and gives no answer.
platform::Status set_desktop_site_channel(const platform::AppHandle& app, const std::string& channel);

}  // namespace core
