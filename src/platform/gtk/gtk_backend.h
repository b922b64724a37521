// The GTK 3 / WebKitGTK 4.1 backend.
#pragma once

namespace platform::gtk {
// Makes the GTK backend the default one.
void install();
}  // namespace platform::gtk
