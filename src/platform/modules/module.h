// What the command modules share: the table row, argument decoding, window lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/command.h"
#include "platform/json.h"
#include "platform/machinery/core.h"
#include "platform/result.h"

namespace platform::modules {

// Main: answered inside the bridge's call; Task: started on the async runtime.
enum class Runs { Main, Task };
using Body = std::function<Result<Json>(const CommandCall&)>;

struct CommandRow {
  std::string key;
  Runs runs;
  Body body;
};

std::vector<CommandRow> app_commands();
std::vector<CommandRow> deep_link_commands();
std::vector<CommandRow> event_commands();
std::vector<CommandRow> image_commands();
std::vector<CommandRow> menu_commands();
std::vector<CommandRow> path_commands();
std::vector<CommandRow> resources_commands();
std::vector<CommandRow> shell_commands();
std::vector<CommandRow> updater_commands();
std::vector<CommandRow> webview_commands();
std::vector<CommandRow> window_commands();
std::vector<CommandRow> not_carried_commands();

// ---- arguments ----
// Outside text shown in an error, cut short so that a huge argument makes a short error.
std::string backticked(std::string_view outside_text);

Error invalid_argument(const CommandCall& call, std::string_view key, const std::string& reason);

Result<std::string> text_arg(const CommandCall& call, std::string_view key);
Result<std::optional<std::string>> optional_text_arg(const CommandCall& call, std::string_view key);
Result<bool> bool_arg(const CommandCall& call, std::string_view key);
Result<std::optional<bool>> optional_bool_arg(const CommandCall& call, std::string_view key);
Result<double> number_arg(const CommandCall& call, std::string_view key);
// A resource id, listener id or position: a JSON integer of zero or more.
Result<std::uint64_t> index_arg(const CommandCall& call, std::string_view key);
Result<std::optional<std::uint64_t>> optional_index_arg(const CommandCall& call, std::string_view key);
Result<std::vector<std::string>> text_list_arg(const CommandCall& call, std::string_view key);
Result<std::vector<std::uint64_t>> index_list_arg(const CommandCall& call, std::string_view key);
Result<std::vector<std::uint8_t>> byte_list_arg(const CommandCall& call, std::string_view key);
// Any JSON value; absent is null.
Result<Json> value_arg(const CommandCall& call, std::string_view key);

// ---- windows ----
// The window named by the optional "label" argument, else the calling window.
Result<WebviewWindow> target_window(const CommandCall& call);
// The same, for commands that speak of web views.
Result<WebviewWindow> target_webview(const CommandCall& call);

std::shared_ptr<AppCore> core_of(const WebviewWindow& window);

// A query of the native window, answered on the main thread.
template <class T>
Result<T> native_query(const WebviewWindow& window, std::function<Result<T>(NativeWindow&)> fn) {
  auto core = core_of(window);
  if (!core) return Error::failed_to_send();
  auto state = Internals::state(window);
  return core->template call_main<T>([state, fn]() -> Result<T> {
    if (!state->native || state->destroyed.load())
      return Error{ErrorKind::WindowNotFound, "window " + backticked(state->label) + " not found"};
    return fn(*state->native);
  });
}

Status native_action(const WebviewWindow& window, std::function<void(NativeWindow&)> action);

// A path or other system text as a JSON string: pages receive only valid UTF-8.
Result<Json> system_text(const std::string& text);

Json size_json(LogicalSize size);
Json position_json(LogicalPosition position);

}  // namespace platform::modules

// Returns the error of a failed Result from the enclosing body, else binds its value.
#define MODULES_TRY(var, expr)                                  \
  auto var##_result = (expr);                                   \
  if (!var##_result.ok()) return var##_result.error();          \
  auto var = std::move(var##_result).value()

#define MODULES_CHECK(expr)                                     \
  do {                                                          \
    auto status_ = (expr);                                      \
    if (!status_.ok()) return status_.error();                  \
  } while (0)
