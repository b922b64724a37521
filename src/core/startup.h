// Process start-up and the one-time setup step.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/context.h"
#include "platform/app.h"

namespace core {

// Builds and runs the application; the process ends with it: with the loop's exit code, or
// with 1 once a failure to start is shown.
[[noreturn]] void run(int argc, char** argv);
platform::Status setup_desktop_shell(const platform::AppHandle& app);

// The builder as run assembles it: the five services in order, the command handler,
// the setup step and the process's arguments.
platform::Builder shell_builder(std::vector<std::string> args);

// Builds the context on a thread of its own with an 8 MiB stack and waits for it; ends
// the process with status 101 when the thread cannot be made or the build fails.
using ContextBuild = std::function<config::ShellContext(config::EmbeddedAssetTable)>;
config::ShellContext build_context_on_own_thread(config::EmbeddedAssetTable assets,
                                                 const ContextBuild& build = config::build_shell_context);

// A command-line argument as text: bytes that are not UTF-8 become U+FFFD.
std::string command_line_argument_text(std::string_view raw);

}  // namespace core
