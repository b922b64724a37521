#include "core/site_origin.h"

// Placeholder bodies; replaced as the site-origin work lands.
namespace core {
const url::Url& site_origin() {
  static url::Url empty;
  return empty;
}
bool site_origin_ready() { return false; }
void prime_site_origin_cache(const platform::AppHandle&) {}
std::optional<SiteChannel> read_persisted_desktop_site_channel(const platform::AppHandle&) { return std::nullopt; }
platform::Result<std::filesystem::path> desktop_site_channel_path(const platform::AppHandle&) {
  return platform::Error::other("not built yet");
}
std::string get_desktop_site_channel(const platform::AppHandle&) { return "production"; }
platform::Status set_desktop_site_channel(const platform::AppHandle&, const std::string&) {
  return platform::Error::other("not built yet");
}
}  // namespace core
