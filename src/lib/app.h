// The process entry: wires the subsystems together.
#pragma once

namespace app {
// Runs the shell; the process ends with it.
[[noreturn]] void main(int argc, char** argv);
// Hands each subsystem what it takes from those above it: the core its neighbours' rows,
// shutdown hides and setup steps, push-to-talk its page events. Before the application is
// built; calling it again changes nothing.
void wire_subsystems();
}  // namespace app
