#include "platform/command.h"

#include <map>
#include <mutex>
#include <string_view>

namespace platform {

Responder::Responder(Deliver deliver) : shared_(std::make_shared<Shared>()) { shared_->deliver = std::move(deliver); }

bool Responder::respond(Answer answer) const {
  if (!shared_ || shared_->answered.exchange(true)) return false;
  if (shared_->deliver) shared_->deliver(std::move(answer));
  return true;
}
bool Responder::resolve(Json value) const { return respond(Answer::resolve(std::move(value))); }
bool Responder::reject(std::string text) const { return respond(Answer::reject(std::move(text))); }
bool Responder::answered() const { return shared_ && shared_->answered.load(); }

std::string not_allowed_text(const std::string& key) { return "Command " + key + " not allowed by ACL"; }
std::string not_found_text(const std::string& name) { return "Command " + name + " not found"; }

namespace {
std::mutex g_plugins_mutex;
std::map<std::string, PluginCommand>& plugins() {
  static std::map<std::string, PluginCommand> p;
  return p;
}
}  // namespace

void register_plugin_command(const std::string& key, PluginCommand command) {
  std::lock_guard lock(g_plugins_mutex);
  plugins()[key] = std::move(command);
}

bool has_plugin_command(const std::string& key) {
  std::lock_guard lock(g_plugins_mutex);
  return plugins().count(key) != 0;
}

void invoke_plugin_command(CommandCall& call) {
  PluginCommand command;
  {
    std::lock_guard lock(g_plugins_mutex);
    auto it = plugins().find(call.name);
    if (it == plugins().end()) {
      call.responder.reject(not_found_text(call.name));
      return;
    }
    command = it->second;
  }
  command(call);
}

bool is_app_served_url(const std::string& url) {
  // Asked on every page call: compared in place, nothing built.
  constexpr std::string_view kHost = "://localhost";
  std::string_view rest = url;
  if (!rest.starts_with(kAppAssetScheme)) return false;
  rest.remove_prefix(std::string_view(kAppAssetScheme).size());
  return rest.starts_with(kHost) && (rest.size() == kHost.size() || rest[kHost.size()] == '/');
}

}  // namespace platform
