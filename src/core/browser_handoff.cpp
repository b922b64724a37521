#include "core/browser_handoff.h"

// Placeholder bodies; replaced as the browser hand-off work lands.
namespace core {
platform::Status open_system_url(const platform::AppHandle&, const std::string&) { return platform::Error::other("not built yet"); }
platform::Status open_discord_login_external(const platform::AppHandle&, const std::string&) {
  return platform::Error::other("not built yet");
}
}  // namespace core
