// The page-to-native command bridge as the shell and the access check see it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/json.h"
#include "platform/window.h"

namespace platform {

using RawBody = std::vector<std::uint8_t>;
using CommandArgs = std::variant<Json, RawBody>;

// What the page receives: a value, or a rejection carrying the error text.
struct Answer {
  bool ok = true;
  Json value;  // the value, or the error text as a JSON string

  static Answer resolve(Json v) { return {true, std::move(v)}; }
  static Answer reject(std::string text) { return {false, Json(std::move(text))}; }
};

// Takes exactly one answer, from any thread; later answers are dropped.
class Responder {
 public:
  using Deliver = std::function<void(Answer)>;
  Responder() = default;
  explicit Responder(Deliver deliver);

  bool resolve(Json value) const;
  bool reject(std::string text) const;
  bool respond(Answer answer) const;
  bool answered() const;

 private:
  struct Shared {
    std::atomic<bool> answered{false};
    Deliver deliver;
  };
  std::shared_ptr<Shared> shared_;
};

// One call as the bridge hands it to a command handler.
struct CommandCall {
  std::string name;
  WebviewWindow window;
  std::string origin;  // address of the frame that made the call
  CommandArgs args = Json::object();
  Responder responder;
  std::size_t matching_grants = 0;  // attached by the access check
};

// What the access check is asked; the origin is the calling frame's own address.
struct AccessRequest {
  std::string key;
  std::string window_label;
  std::string webview_label;
  std::string origin;      // full address of the calling frame
  bool app_served = false;  // the frame is a page the application serves itself
};

struct AccessDecision {
  bool allowed = false;
  std::size_t matching_grants = 0;
};

using CommandAuthority = std::function<AccessDecision(const AccessRequest&)>;
// Whether the access check could allow the frame any command at all in its window (the
// request's key is not read). Every call of a page granted nothing is refused, so its calls
// can be answered before anything of them is read.
using GrantsAnyCommand = std::function<bool(const AccessRequest&)>;
// Answers true when it took the call (and will answer it), false for an unknown name.
using CommandHandler = std::function<bool(CommandCall)>;

// Refusal texts of the bridge.
std::string not_allowed_text(const std::string& key);  // "Command KEY not allowed by ACL"
std::string not_found_text(const std::string& name);   // "Command NAME not found"

// The platform's own commands ("plugin:module|command"); modules register here.
using PluginCommand = std::function<void(CommandCall&)>;
void register_plugin_command(const std::string& key, PluginCommand command);
bool has_plugin_command(const std::string& key);
// Runs the registered command, or rejects the call as not found.
void invoke_plugin_command(CommandCall& call);

// The key a page needs for app events to reach it.
inline constexpr const char* kEventListenKey = "plugin:event|listen";

// The internal scheme of pages the application serves itself.
inline constexpr const char* kAppAssetScheme = "app-asset";
bool is_app_served_url(const std::string& url);

}  // namespace platform
