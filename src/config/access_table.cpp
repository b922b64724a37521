#include "config/access_table.h"

#include <stdexcept>

namespace config {

namespace {

// Which permissions open commands to pages; each command they allow gets the grant set
// once per entry, so a command two entries allow carries it twice.
struct GrantEntry {
  const char* manifest;
  const char* permission;
};

constexpr GrantEntry kGrantList[] = {
    {kAppManifestKey, "allow-desktop-shell-commands"},
    {kAppManifestKey, "allow-overlay-commands"},
    {"core", "default"},
    {"core:event", "allow-emit"},
    {"core:event", "allow-emit-to"},
    {"core:event", "allow-listen"},
    {"core:window", "allow-is-focused"},
    {"core:window", "allow-close"},
    {"core:window", "allow-set-focus"},
    {"core:window", "allow-set-ignore-cursor-events"},
    {"core:window", "allow-show"},
    {"core:window", "allow-start-dragging"},
    {"core:window", "allow-unminimize"},
    {"deep-link", "default"},
    {"shell", "default"},
    {"updater", "default"},
};

template <class T>
T compiled_or_throw(platform::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().display());
  return std::move(result).value();
}

std::vector<CommandGrant> make_grant_set(const std::vector<std::string>& remote_patterns) {
  std::vector<LabelPattern> labels;
  for (const char* label : kGrantedWindowLabels) labels.push_back(compiled_or_throw(compile_label_pattern(label)));

  std::vector<CommandGrant> set;
  set.push_back(CommandGrant{AppServed{}, labels, {}, std::nullopt});
  for (const std::string& text : remote_patterns)
    set.push_back(CommandGrant{RemoteUrl{text, compiled_or_throw(compile_url_pattern(text))}, labels, {}, std::nullopt});
  return set;
}

}  // namespace

std::vector<std::string> remote_origin_patterns(std::string_view production_domain,
                                                std::string_view second_web_domain) {
  const std::string production(production_domain);
  const std::string second(second_web_domain);
  return {"http://localhost:*/*",
          "http://127.0.0.1:*/*",
          "https://" + production + "/*",
          "https://*." + production + "/*",
          "https://" + second + "/*",
          "https://*." + second + "/*"};
}

std::string command_key(const std::string& manifest, const std::string& command) {
  if (manifest == kAppManifestKey) return command;
  const std::string module = manifest.rfind("core:", 0) == 0 ? manifest.substr(5) : manifest;
  return "plugin:" + module + "|" + command;
}

CommandAccessTable build_command_access_table(const ManifestMap& manifests, std::string_view production_domain,
                                              std::string_view second_web_domain) {
  const std::vector<std::string> remote = remote_origin_patterns(production_domain, second_web_domain);
  CommandAccessTable table;
  table.grant_set = std::make_shared<const std::vector<CommandGrant>>(make_grant_set(remote));
  for (const GrantEntry& entry : kGrantList) {
    for (const ResolvedPermission& p : expand_permission(manifests, entry.manifest, entry.permission)) {
      // The table only opens: a deny- permission here would be a fault in the list above.
      if (!p.permission->denied.empty())
        throw std::runtime_error("granted permission `" + p.permission->identifier + "` denies commands");
      for (const std::string& command : p.permission->allowed) {
        GrantList& grants = table.grants[command_key(p.manifest, command)];
        grants.insert(grants.end(), table.grant_set->begin(), table.grant_set->end());
      }
    }
  }
  table.shell_commands_guarded = true;
  return table;
}

}  // namespace config
