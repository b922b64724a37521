// The settings that the deep-link and update services are registered with.
#pragma once

#include <string_view>

#include "platform/json.h"

namespace config {

// The shell's URL scheme, declared by the application bundle too.
inline constexpr const char* kDeepLinkScheme = "corvelind";
inline constexpr const char* kUpdateManifestPath = "/corvelind-updater/latest-mac.json";

// True for the base64 of a minisign public-key file (a comment line and an Ed25519 key line).
bool is_minisign_public_key(std::string_view base64);

// {"deep-link": ..., "updater": ...}, in that order. Throws std::runtime_error when the
// key is not a minisign public key or the update manifest URL does not parse.
platform::Json build_plugin_settings(std::string_view production_domain, std::string_view update_public_key);

}  // namespace config
