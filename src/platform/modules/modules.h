// The platform's own commands that pages call as "plugin:<module>|<command>".
// Their arguments and answers are listed in docs/platform-commands.md.
#pragma once

namespace platform::modules {

// Registers the handlers of every platform command key; safe to call again.
void register_all();

}  // namespace platform::modules
