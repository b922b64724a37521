// The command access table: which command keys pages may call, from which windows and
// page origins, and the check the page-to-native bridge makes with it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/label_pattern.h"
#include "config/manifests.h"
#include "config/url_pattern.h"
#include "platform/command.h"
#include "platform/json.h"

namespace config {

// A page the application serves itself.
struct AppServed {};
// A page whose address matches the pattern.
struct RemoteUrl {
  std::string pattern;
  UrlPattern compiled;
};
using GrantOrigin = std::variant<AppServed, RemoteUrl>;

struct CommandGrant {
  GrantOrigin origin;
  std::vector<LabelPattern> window_labels;
  std::vector<LabelPattern> webview_labels;
  std::optional<std::uint64_t> scope;
};

struct ScopeRecord {
  std::vector<platform::Json> allow;
  std::vector<platform::Json> deny;
};

// A key's grants, in order; each refers into the table's grant set.
using GrantList = std::vector<std::reference_wrapper<const CommandGrant>>;

struct CommandAccessTable {
  // Every key holds the same seven grants, so their patterns are compiled once, here; shared,
  // so that a copy of the table keeps what its lists refer to.
  std::shared_ptr<const std::vector<CommandGrant>> grant_set;
  std::map<std::string, GrantList> grants;            // by key, in byte order
  std::map<std::string, GrantList> refusals;          // empty
  std::map<std::uint64_t, ScopeRecord> scopes_by_id;  // empty
  std::map<std::string, ScopeRecord> shared_scopes;   // empty
  bool shell_commands_guarded = false;
};

// The eleven window labels every grant holds.
inline constexpr const char* kGrantedWindowLabels[] = {
    "bodycam-hud",   "dispatch-hud",  "gps-hud",       "location-hud",       "main",      "mdt-device-overlay",
    "mini-mdt-overlay", "phone-overlay", "radio-overlay", "radio-presence-hud", "signal-hud"};

// The six remote page-origin patterns of every grant set, after the app-served one.
std::vector<std::string> remote_origin_patterns(std::string_view production_domain,
                                                std::string_view second_web_domain);

// A shell command is called by its bare name, a module's as "plugin:module|command".
std::string command_key(const std::string& manifest, const std::string& command);

// Throws std::runtime_error when a pattern does not compile or a granted permission is unknown.
CommandAccessTable build_command_access_table(const ManifestMap& manifests, std::string_view production_domain,
                                              std::string_view second_web_domain);

// Every key, label and origin here is the page's; nothing of it is trusted.
platform::AccessDecision check_command_access(const CommandAccessTable& table, const platform::AccessRequest& request);
// Whether any key of the table may be allowed to the request's frame and window.
bool grants_any_command(const CommandAccessTable& table, const platform::AccessRequest& request);

// What the platform's authority holds for the life of the process.
struct CommandAuthorityRecord {
  ManifestMap manifests;
  CommandAccessTable table;
};

platform::CommandAuthority make_command_authority(std::shared_ptr<const CommandAuthorityRecord> record);
platform::GrantsAnyCommand make_grants_any_command(std::shared_ptr<const CommandAuthorityRecord> record);

}  // namespace config
