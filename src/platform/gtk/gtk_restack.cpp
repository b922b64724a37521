#include "platform/gtk/gtk_restack.h"

#include <vector>

namespace platform::gtk {

namespace {
// Raises in one second before the set waits for the next: another program that keeps its
// own windows on top the same way would otherwise trade places with ours without end.
constexpr int kRaisesPerSecond = 20;
}  // namespace

void Restacker::schedule(guint delay_ms) {
  if (source_) return;
  auto run = [](gpointer data) -> gboolean {
    auto* self = static_cast<Restacker*>(data);
    self->source_ = 0;
    self->restack();
    return G_SOURCE_REMOVE;
  };
  source_ = delay_ms ? g_timeout_add(delay_ms, run, this) : g_idle_add(run, this);
}

void Restacker::restack() {
  auto now = std::chrono::steady_clock::now();
  if (now - budget_start_ > std::chrono::seconds(1)) {
    budget_start_ = now;
    raises_ = 0;
  }
  if (raises_ >= kRaisesPerSecond) {
    schedule(1000);
    return;
  }
  XErrorTrap trap(windows_.display());
  std::vector<Window> ours;  // bottom to top
  bool covered = false;
  for (Window child : windows_.children_of(windows_.root())) {
    if (kept_.has(child)) {
      if (windows_.viewable(child)) ours.push_back(child);
    } else if (!ours.empty() && !windows_.is_gdks(child) && windows_.viewable(child)) {
      // Another program's window over one of ours. The process's own other windows (menus,
      // pop-ups of a page) may lie over them.
      covered = true;
    }
  }
  if (covered) {
    ++raises_;
    for (Window w : ours) XRaiseWindow(windows_.x(), w);
    XFlush(windows_.x());
  }
}

}  // namespace platform::gtk
