// The backend's processes: its children left by a restart, and the engine's network process.
#pragma once

#include <sys/types.h>

namespace platform::gtk {

// A restart runs the program again in the same process: the old image's children (the
// engine's processes) are this image's, and they end once their connections close. Each
// is waited for by its own pid, so that no one else's exit status is taken. Called before
// anything is started, so every child found is the old image's.
void reap_children_of_old_image();

// The engine's network process, as /proc shows it: the engine tells nothing of it, and a load
// whose network process ended under it may fail with any error. Main thread only.
class NetworkProcess {
 public:
  // The one running under this process now, or 0.
  pid_t current();
  // Whether `pid`, running before, has ended since; false for 0.
  static bool ended(pid_t pid);

 private:
  pid_t last_ = 0;
};

}  // namespace platform::gtk
