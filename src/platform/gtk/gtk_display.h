// The display as the backend reads it: the primary monitor, which window positions are
// measured from.
#pragma once

#include <mutex>
#include <optional>

#include "platform/window.h"

namespace platform::gtk {

class PrimaryMonitor {
 public:
  // Reads it from GDK (main thread), and keeps what it read for the other threads.
  std::optional<Monitor> read();
  // What the main thread read last.
  std::optional<Monitor> last_read();
  // Its top-left corner, where window positions are measured from (main thread).
  LogicalPosition origin();

 private:
  std::mutex mutex_;
  std::optional<Monitor> last_;
};

}  // namespace platform::gtk
