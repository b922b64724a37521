// Events between pages and native listeners. A page's event reaches only the native
// listeners that asked for page events, so a page never forges a service event.
#include <atomic>
#include <map>
#include <mutex>

#include "platform/modules/module.h"
#include "platform/modules/per_window.h"

namespace platform::modules {

namespace {

// What each page listens to, by listener id. The core delivers every event to every page
// (through emit_to_page); the page's own script calls its handlers by these ids.
struct PageListeners {
  std::mutex m;
  std::map<std::uint64_t, std::string> events;
};

PerWindow<PageListeners>& page_listeners() {
  static auto* p = new PerWindow<PageListeners>();
  return *p;
}

std::atomic<std::uint64_t> g_next_listener{1};

constexpr std::size_t kMaxEventName = 512;

// Names as the platform's own events are spelt: letters, digits, "-", "/", ":" and "_".
Result<std::string> event_name(const CommandCall& call) {
  MODULES_TRY(name, text_arg(call, "event"));
  bool ok = !name.empty() && name.size() <= kMaxEventName;
  for (char c : name)
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '/' || c == ':' || c == '_');
  if (!ok)
    return invalid_argument(call, "event",
                            "event names are 1 to 512 letters, digits, \"-\", \"/\", \":\" or \"_\"");
  return name;
}

Result<Json> emit(const CommandCall& call) {
  MODULES_TRY(name, event_name(call));
  MODULES_TRY(payload, value_arg(call, "payload"));
  auto core = core_of(call.window);
  if (!core) return Error::failed_to_send();
  core->emit(name, payload, true, std::nullopt, call.window.label());
  return Json(nullptr);
}

Result<Json> emit_to(const CommandCall& call) {
  MODULES_TRY(target, text_arg(call, "target"));
  MODULES_TRY(name, event_name(call));
  MODULES_TRY(payload, value_arg(call, "payload"));
  auto core = core_of(call.window);
  if (!core) return Error::failed_to_send();
  core->emit(name, payload, true, target, call.window.label());
  return Json(nullptr);
}

Result<Json> listen(const CommandCall& call) {
  MODULES_TRY(name, event_name(call));
  auto listeners = page_listeners().get(call.window);
  if (!listeners) return Error{ErrorKind::WindowNotFound, "the calling window is gone"};
  std::uint64_t id = g_next_listener.fetch_add(1);
  std::lock_guard lock(listeners->m);
  listeners->events[id] = name;
  return Json(id);
}

// Removing a listener twice is no error: page code often tears down more than once.
Result<Json> unlisten(const CommandCall& call) {
  MODULES_TRY(id, index_arg(call, "eventId"));
  if (auto listeners = page_listeners().find(call.window)) {
    std::lock_guard lock(listeners->m);
    listeners->events.erase(id);
  }
  return Json(nullptr);
}

}  // namespace

std::vector<CommandRow> event_commands() {
  return {
      {"plugin:event|emit", Runs::Main, emit},
      {"plugin:event|emit_to", Runs::Main, emit_to},
      {"plugin:event|listen", Runs::Main, listen},
      {"plugin:event|unlisten", Runs::Main, unlisten},
  };
}

}  // namespace platform::modules
