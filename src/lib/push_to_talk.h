// Push-to-talk where the subsystems meet: the page events of a press or release, and the
// page's key command.
#pragma once

#include <string>
#include <vector>

#include "core/command_row.h"
#include "platform/app.h"

namespace app {

// Evaluates the start or stop event in every web view window of the window's application.
void dispatch_shell_ptt(const platform::WebviewWindow& window, bool pressed);
// Native command body: the page's push-to-talk key, handed on unchanged.
void sync_radio_ptt_key(const platform::AppHandle& app, const std::string& key);
// The key command as a dispatcher row.
const std::vector<core::ShellCommand>& ptt_commands();

}  // namespace app
