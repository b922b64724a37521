// The system's input for the push-to-talk tap under X11: XInput2's raw key and button
// events, read on the GTK main loop and handed on in the Mac's event shapes, each key by its
// place on the keyboard whatever the layout (see gtk_x11_keys.h).
#pragma once

#include <memory>

#include "platform/macos.h"

namespace platform::gtk {
std::unique_ptr<macos::SystemInput> make_x11_input();
}  // namespace platform::gtk
