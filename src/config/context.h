// The built-in application context, built once at start-up.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/access_table.h"
#include "config/version.h"
#include "platform/app.h"
#include "url/url.h"

namespace config {

// The embedded page assets: one placeholder page, stored gzip-compressed; no page has
// content-security-policy hashes.
struct EmbeddedAssetTable {
  std::map<std::string, platform::Asset> assets;  // by path ("/index.html")
};

EmbeddedAssetTable build_embedded_asset_table();

// The configuration the platform is given; most of it is carried, not acted on.
struct ShellConfig {
  // Identity.
  std::string product_name;
  std::string version;
  std::string identifier;  // bundle identifier
  // Application section: every window is made in code, and pages get no more than the bridge.
  bool macos_private_api = true;
  bool global_script_interface = false;
  bool freeze_prototype = false;
  bool disable_asset_csp_modification = false;
  bool asset_protocol = false;
  std::vector<std::string> asset_protocol_scope;
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  std::string page_pattern = "brownfield";
  std::vector<std::string> capabilities;  // the grants arrive resolved in the access table
  // Build section.
  url::Url dev_url;
  std::string frontend_dist;
  bool remove_unused_commands = false;
  // Packaging section.
  bool bundle_active = true;
  std::string bundle_targets = "all";
  std::vector<std::string> bundle_icons;
  // Plugin section, by service name.
  platform::Json plugins = platform::Json::object();
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string executable_package_name;
};

struct ShellContext {
  // Filled by build_shell_context; the platform's view of it is app_context.
  platform::AppContext app_context;
  ShellConfig config;
  PackageIdentity package;
  std::shared_ptr<const EmbeddedAssetTable> assets;
  std::shared_ptr<const CommandAuthorityRecord> command_authority;  // manifests and access table
};

// Builds the context; a built-in value that does not parse ends the calling thread
// abnormally (throws std::runtime_error), which start-up turns into exit status 101.
ShellContext build_shell_context(EmbeddedAssetTable assets);

// The application's resource folder: CORVELIND_RESOURCE_DIR when set (a developer's override),
// else the installed one, relative to the program's folder.
std::filesystem::path resource_dir();

}  // namespace config
