#include "config/plugin_settings.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "url/url.h"

namespace config {

namespace {

// Standard base64 with padding; nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view in) {
  if (in.empty() || in.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    const int pad = last ? (in[i + 3] == '=') + (in[i + 2] == '=' && in[i + 3] == '=') : 0;
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
      const int v = k >= 4 - pad ? 0 : value(in[i + k]);
      if (v < 0) return std::nullopt;
      n = (n << 6) | static_cast<std::uint32_t>(v);
    }
    out += static_cast<char>(n >> 16);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

}  // namespace

bool is_minisign_public_key(std::string_view base64) {
  const auto file = base64_decode(base64);
  if (!file || file->empty() || file->back() != '\n') return false;
  const std::size_t first_end = file->find('\n');
  if (first_end + 1 == file->size()) return false;
  const std::string comment = file->substr(0, first_end);
  const std::string key_line = file->substr(first_end + 1, file->size() - first_end - 2);
  if (comment.rfind("untrusted comment: ", 0) != 0 || key_line.find('\n') != std::string::npos) return false;
  // The Ed25519 scheme's two bytes, an 8-byte key id and the 32-byte key.
  const auto key = base64_decode(key_line);
  return key && key->size() == 42 && key->compare(0, 2, "Ed") == 0;
}

platform::Json build_plugin_settings(std::string_view production_domain, std::string_view update_public_key) {
  const std::string endpoint = "https://" + std::string(production_domain) + kUpdateManifestPath;
  const auto parsed = url::parse_opt(endpoint);
  if (!parsed || parsed->href() != endpoint || parsed->has_credentials() || parsed->port() || parsed->query() ||
      parsed->fragment())
    throw std::runtime_error("invalid update manifest URL `" + endpoint + "`");
  if (!is_minisign_public_key(update_public_key))
    throw std::runtime_error("the update verification key is not a minisign public key");

  platform::Json settings = platform::Json::object();
  settings["deep-link"] = {{"desktop", {{"schemes", platform::Json::array({kDeepLinkScheme})}}}};
  settings["updater"] = {{"endpoints", platform::Json::array({endpoint})},
                         {"pubkey", std::string(update_public_key)},
                         {"windows", {{"installMode", "passive"}}}};
  return settings;
}

}  // namespace config
