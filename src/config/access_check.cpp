#include "config/access_table.h"

#include <optional>

namespace config {

namespace {

bool any_matches(const std::vector<LabelPattern>& patterns, const std::string& label) {
  for (const LabelPattern& p : patterns)
    if (p.matches(label)) return true;
  return false;
}

}  // namespace

platform::AccessDecision check_command_access(const CommandAccessTable& table, const platform::AccessRequest& request) {
  const bool plugin_key = request.key.rfind("plugin:", 0) == 0;
  if (!plugin_key && request.app_served && !table.shell_commands_guarded) return {true, 0};

  auto entry = table.grants.find(request.key);
  if (entry == table.grants.end()) return {false, 0};

  // The frame's address is parsed once, and only for a remote page.
  std::optional<url::Url> page;
  bool parsed = false;
  std::size_t matching = 0;
  for (const CommandGrant& grant : entry->second) {
    bool origin_ok = false;
    if (std::holds_alternative<AppServed>(grant.origin)) {
      origin_ok = request.app_served;
    } else if (!request.app_served) {
      if (!parsed) {
        page = url::parse_opt(request.origin);
        parsed = true;
      }
      origin_ok = page && std::get<RemoteUrl>(grant.origin).compiled.matches(*page);
    }
    if (!origin_ok) continue;
    if (any_matches(grant.webview_labels, request.webview_label) || any_matches(grant.window_labels, request.window_label))
      ++matching;
  }
  return {matching > 0, matching};
}

platform::CommandAuthority make_command_authority(std::shared_ptr<const CommandAuthorityRecord> record) {
  return [record = std::move(record)](const platform::AccessRequest& request) {
    return check_command_access(record->table, request);
  };
}

}  // namespace config
