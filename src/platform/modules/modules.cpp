#include "platform/modules/modules.h"

#include <exception>
#include <mutex>

#include "platform/modules/module.h"
#include "platform/runtime.h"

namespace platform::modules {

namespace {

// Whatever a body does with outside input, the page gets an answer and the shell goes on.
Answer run_guarded(const CommandRow& row, const CommandCall& call) {
  try {
    auto result = row.body(call);
    if (!result.ok()) return Answer::reject(result.error().display());
    return Answer::resolve(std::move(result).value());
  } catch (const std::exception& e) {
    return Answer::reject("command " + row.key + " failed: " + e.what());
  } catch (...) {
    return Answer::reject("command " + row.key + " failed");
  }
}

PluginCommand wrap(CommandRow row) {
  if (row.runs == Runs::Main)
    return [row](CommandCall& call) { call.responder.respond(run_guarded(row, call)); };
  return [row](CommandCall& call) {
    async_runtime::spawn([row, call] { call.responder.respond(run_guarded(row, call)); });
  };
}

}  // namespace

void register_all() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (auto table : {app_commands, deep_link_commands, event_commands, image_commands, menu_commands,
                       path_commands, resources_commands, shell_commands, updater_commands,
                       webview_commands, window_commands, not_carried_commands})
      for (auto& row : table()) register_plugin_command(row.key, wrap(row));
  });
}

}  // namespace platform::modules
