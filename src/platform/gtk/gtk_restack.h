// Raising the on-top windows again when another program's window is raised over them.
#pragma once

#include <glib.h>

#include <chrono>

#include "platform/gtk/gtk_x11_windows.h"

namespace platform::gtk {

// Main thread only.
class Restacker {
 public:
  Restacker(const XWindowQueries& windows, const KeptWindows& kept) : windows_(windows), kept_(kept) {}
  ~Restacker() {
    if (source_) g_source_remove(source_);
  }
  Restacker(const Restacker&) = delete;
  Restacker& operator=(const Restacker&) = delete;

  // Looks once the loop is idle, or after delay_ms; one look waits at a time.
  void schedule(guint delay_ms = 0);

 private:
  void restack();

  const XWindowQueries& windows_;
  const KeptWindows& kept_;
  guint source_ = 0;
  std::chrono::steady_clock::time_point budget_start_;
  int raises_ = 0;
};

}  // namespace platform::gtk
