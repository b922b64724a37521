// The permission manifests: the commands of the shell and of each platform module,
// grouped into named permissions and default sets.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace config {

struct ManifestPermission {
  std::string identifier;
  std::vector<std::string> allowed;  // command names
  std::vector<std::string> denied;
};

struct ManifestPermissionSet {
  std::string identifier;
  std::string description;
  // A bare identifier names a permission of the same manifest; "manifest:identifier"
  // names a permission or set of another one.
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<ManifestPermissionSet> default_set;
  std::map<std::string, ManifestPermission> permissions;  // by identifier
  std::map<std::string, ManifestPermissionSet> sets;      // further sets, by identifier
};

// By manifest key, in byte order of the keys.
using ManifestMap = std::map<std::string, PermissionManifest>;

// The manifest of the shell's own commands, which pages call by their bare names.
inline constexpr const char* kAppManifestKey = "__app-acl__";

ManifestMap build_permission_manifests();

struct ResolvedPermission {
  std::string manifest;
  const ManifestPermission* permission = nullptr;  // points into the map
};

// The permissions that a permission or set of a manifest stands for, in order ("default"
// is the default set). Throws std::runtime_error for a name that no manifest holds.
std::vector<ResolvedPermission> expand_permission(const ManifestMap& manifests, const std::string& manifest,
                                                  const std::string& identifier);

}  // namespace config
