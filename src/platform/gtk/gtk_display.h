// The display as the backend reads it: which one GTK runs on, and the primary monitor, which
// window positions are measured from.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/window.h"

namespace platform::gtk {

// The on-top windows and push-to-talk need X11: on a Wayland session with XWayland the
// backend runs on X11, where they hold as on an X11 desktop; on Wayland alone the windows are
// ordinary ones, and the log says so once.
// Before GTK starts: X11 first, Wayland where no X display opens. A GDK_BACKEND the user set
// stays theirs.
void prefer_x11_display();
// Once GTK has its display: one log line when it is not X11, naming what is missing.
void tell_what_the_display_gives();

// The work area, in logical pixels, of the monitor a window opens on: the one that holds the
// point (desktop coordinates), or the primary without one (main thread). None without a monitor.
struct WorkArea {
  int x, y, width, height;
};
std::optional<WorkArea> work_area_at(std::optional<LogicalPosition> point);

class PrimaryMonitor {
 public:
  // Reads it from GDK (main thread), and keeps what it read for the other threads.
  std::optional<Monitor> read();
  // What the main thread read last.
  std::optional<Monitor> last_read();
  // Its top-left corner, where window positions are measured from (main thread).
  LogicalPosition origin();

  // From now on, whenever GDK's monitors change: reads it anew, brings a window that lies
  // wholly off every monitor back onto it, then runs the watchers (main thread).
  void follow();
  // Adds a watcher (any thread).
  void watch(std::function<void()> changed);

 private:
  static void changed(GdkScreen*, gpointer self);
  void settle();

  std::mutex mutex_;
  std::optional<Monitor> last_;
  std::vector<std::function<void()>> watchers_;
  guint settling_ = 0;  // the idle run that follows a change, while one is pending
};

}  // namespace platform::gtk
