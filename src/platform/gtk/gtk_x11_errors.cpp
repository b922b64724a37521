// Xlib hands an error to the hook of its code, which may drop it, before it calls the
// process's error handler. That handler is GDK's, and while one of GDK's traps is pushed
// (GDK and GTK push their own too) GDK puts its trap handler in place of whatever was there:
// an error of an earlier, untrapped request read during the trap, such as GTK drawing a window
// another program has just destroyed, would end the process past any handler of ours.
#include "platform/gtk/gtk_x11_errors.h"

#include <array>

// Last: Xlib's header for extensions defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace platform::gtk {

namespace {

using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);

ExplainsXError explains = nullptr;
std::array<WireToError, LastExtensionError + 1> before{};  // the hook each code had

Bool seen(Display* x, XErrorEvent* error, xError* wire) {
  if (explains(x, *error)) return False;
  WireToError next = before[error->error_code];
  return next ? next(x, error, wire) : True;
}

}  // namespace

void explain_x_errors(Display* x, ExplainsXError explained) {
  if (explains) return;
  explains = explained;
  for (int code = 1; code <= LastExtensionError; ++code) before[code] = XESetWireToError(x, code, seen);
}

}  // namespace platform::gtk
