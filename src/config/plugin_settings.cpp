#include "config/plugin_settings.h"

#include <stdexcept>
#include <string>

#include "platform/updater/minisign.h"
#include "url/url.h"

namespace config {

bool is_minisign_public_key(std::string_view base64) { return platform::updater::parse_public_key(base64).ok(); }

platform::Json build_plugin_settings(std::string_view production_domain, std::string_view update_public_key) {
  const std::string endpoint = "https://" + std::string(production_domain) + kUpdateManifestPath;
  const auto parsed = url::parse_opt(endpoint);
  if (!parsed || parsed->href() != endpoint || parsed->has_credentials() || parsed->port() || parsed->query() ||
      parsed->fragment())
    throw std::runtime_error("invalid update manifest URL `" + endpoint + "`");
  if (auto key = platform::updater::parse_public_key(update_public_key); !key.ok())
    throw std::runtime_error(key.error().display());

  platform::Json settings = platform::Json::object();
  settings["deep-link"] = {{"desktop", {{"schemes", platform::Json::array({kDeepLinkScheme})}}}};
  settings["updater"] = {{"endpoints", platform::Json::array({endpoint})},
                         {"pubkey", std::string(update_public_key)},
                         {"windows", {{"installMode", "passive"}}}};
  return settings;
}

}  // namespace config
