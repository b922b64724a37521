// The single entry of page calls into the shell's own commands.
#pragma once

#include "platform/command.h"

namespace core {

// True for each of the shell's command names (the call is answered, now or from a task).
bool handle_shell_command(platform::CommandCall call);

}  // namespace core
