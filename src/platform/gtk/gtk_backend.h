// The GTK 3 / WebKitGTK 4.1 backend.
// What its pages see of the bridge is written beside the bridge script (platform/machinery/bridge.h).
#pragma once

namespace platform::gtk {
// Makes the GTK backend the default one, shows fatal dialogs as GTK dialogs where the
// macOS dialog helper is missing, and gives the push-to-talk tap X11's raw input.
void install();
}  // namespace platform::gtk
