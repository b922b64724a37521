#include "config/access_table.h"

#include <optional>
#include <set>

namespace config {

namespace {

bool any_matches(const std::vector<LabelPattern>& patterns, const std::string& label) {
  for (const LabelPattern& p : patterns)
    if (p.matches(label)) return true;
  return false;
}

// The calling frame's address, parsed. A page calls from one document again and again, so
// the last address parsed on this thread is kept.
const url::Url* parsed_address(const std::string& address) {
  thread_local std::optional<std::string> last;
  thread_local std::optional<url::Url> parsed;
  if (last != address) {
    parsed = url::parse_opt(address);
    last = address;
  }
  return parsed ? &*parsed : nullptr;
}

// Whether one grant admits the request's frame and window. The frame's address is parsed
// once per request, and only for a remote page.
class GrantMatcher {
 public:
  explicit GrantMatcher(const platform::AccessRequest& request) : request_(request) {}

  bool admits(const CommandGrant& grant) {
    bool origin_ok = false;
    if (std::holds_alternative<AppServed>(grant.origin)) {
      origin_ok = request_.app_served;
    } else if (!request_.app_served) {
      if (!parsed_) {
        page_ = parsed_address(request_.origin);
        parsed_ = true;
      }
      origin_ok = page_ && std::get<RemoteUrl>(grant.origin).compiled.matches(*page_);
    }
    return origin_ok && (any_matches(grant.webview_labels, request_.webview_label) ||
                         any_matches(grant.window_labels, request_.window_label));
  }

 private:
  const platform::AccessRequest& request_;
  const url::Url* page_ = nullptr;
  bool parsed_ = false;
};

}  // namespace

platform::AccessDecision check_command_access(const CommandAccessTable& table, const platform::AccessRequest& request) {
  const bool plugin_key = request.key.rfind("plugin:", 0) == 0;
  if (!plugin_key && request.app_served && !table.shell_commands_guarded) return {true, 0};

  auto entry = table.grants.find(request.key);
  if (entry == table.grants.end()) return {false, 0};

  GrantMatcher matcher(request);
  std::size_t matching = 0;
  for (const CommandGrant& grant : entry->second)
    if (matcher.admits(grant)) ++matching;
  return {matching > 0, matching};
}

bool grants_any_command(const CommandAccessTable& table, const platform::AccessRequest& request) {
  if (request.app_served && !table.shell_commands_guarded) return true;
  GrantMatcher matcher(request);
  // The keys share their grants: each is asked once.
  std::set<const CommandGrant*> asked;
  for (const auto& [key, grants] : table.grants)
    for (const CommandGrant& grant : grants)
      if (asked.insert(&grant).second && matcher.admits(grant)) return true;
  return false;
}

platform::CommandAuthority make_command_authority(std::shared_ptr<const CommandAuthorityRecord> record) {
  return [record = std::move(record)](const platform::AccessRequest& request) {
    return check_command_access(record->table, request);
  };
}

platform::GrantsAnyCommand make_grants_any_command(std::shared_ptr<const CommandAuthorityRecord> record) {
  return [record = std::move(record)](const platform::AccessRequest& request) {
    return grants_any_command(record->table, request);
  };
}

}  // namespace config
