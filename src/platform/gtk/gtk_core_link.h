// A window's way to its core: either may go first, and the core may have closed the window.
#pragma once

#include <memory>

#include "platform/machinery/backend.h"

namespace platform::gtk {

struct CoreLink {
  std::weak_ptr<WindowState> state;
  std::weak_ptr<CoreForBackends> core;
  // Runs fn with the core and the window's state while both live and the window is open.
  template <class F>
  void with_core(F fn) const {
    auto held_state = state.lock();
    auto held_core = core.lock();
    if (held_state && held_core && !held_core->window_closed(held_state)) fn(*held_core, held_state);
  }
};

}  // namespace platform::gtk
