// The backend's processes: its children left by a restart, and the engine's network process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace platform::gtk {

// A restart runs the program again in the same process: the old image's children (the
// engine's processes) are this image's, and they end once their connections close. Each
// is waited for by its own pid, so that no one else's exit status is taken. Called before
// anything is started, so every child found is the old image's.
void reap_children_of_old_image();

// A process the backend starts itself (the browser opener's), from its start until it has
// been waited for: neither it nor anything it runs is ever taken for the engine's.
void started_by_backend(pid_t pid);
void reaped_by_backend(pid_t pid);

// The engine's network-process program, where the engine's library is installed.
std::filesystem::path engine_network_program();

// The engine's network process, as /proc shows it: the engine tells nothing of it, and a load
// whose network process ended under it may fail with any error. It is known by its program,
// not by its name, which any program may bear. Main thread only.
class NetworkProcess {
 public:
  explicit NetworkProcess(std::filesystem::path program = engine_network_program());
  // The one running under this process now, or 0.
  pid_t current();
  // Whether `pid`, running before, has ended since; false for 0.
  bool ended(pid_t pid) const;

 private:
  bool is_ours(pid_t pid) const;

  std::string program_;
  pid_t last_ = 0;
};

}  // namespace platform::gtk
