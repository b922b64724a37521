// The process entry: wires the subsystems together.
#pragma once

namespace app {
// Runs the shell; answers the process's exit status when the event loop returns.
int main(int argc, char** argv);
}  // namespace app
