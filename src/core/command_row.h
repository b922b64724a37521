// One native command as the dispatcher holds it: name, thread, arguments and body. Rooms
// above the core export their own rows, which the entry hands to the dispatcher.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/command_args.h"
#include "platform/app.h"
#include "platform/json.h"

namespace core {

// What a body gives back: a value or an error text, or nothing at all when the
// process restarts and the page's call stays pending.
using Outcome = std::optional<platform::Result<platform::Json>>;

inline Outcome null_answer() { return platform::Result<platform::Json>(platform::Json(nullptr)); }
inline Outcome value_answer(platform::Json value) { return platform::Result<platform::Json>(std::move(value)); }
inline Outcome status_answer(const platform::Status& status) {
  if (!status.ok()) return platform::Result<platform::Json>(status.error());
  return null_answer();
}
inline Outcome bool_answer(const platform::Result<bool>& result) {
  if (!result.ok()) return platform::Result<platform::Json>(result.error());
  return value_answer(platform::Json(*result));
}
inline Outcome no_answer() { return std::nullopt; }

enum class Runs { MainThread, Task };

struct ShellCommand {
  std::string_view name;
  Runs runs;
  std::vector<ArgSpec> args;  // in decoding order
  Outcome (*body)(const platform::AppHandle& app, const ArgValues& args);
};

}  // namespace core
