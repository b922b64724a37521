// The process entry: wires the subsystems together.
#pragma once

namespace app {
// Runs the shell; answers the process's exit status when the event loop returns.
int main(int argc, char** argv);
// Hands each subsystem what it takes from those above it: the core its neighbours' rows,
// shutdown hides and setup steps, push-to-talk its page events. Before the application is
// built; calling it again changes nothing.
void wire_subsystems();
}  // namespace app
