// The errors of GDK's connection, each seen by the on-top set before any error handler.
#pragma once

#include <X11/Xlib.h>

namespace platform::gtk {

// Whether an error is one the caller knows the cause of; it runs inside Xlib, with the
// connection locked, and makes no X call.
using ExplainsXError = bool (*)(Display* x, const XErrorEvent& error);

// From now on every error Xlib reads on `x` is first put to `explains`: one it explains goes
// no further, any other on to where it went before (a trap of GDK's, or GDK's handler, which
// ends the process). For one connection, once.
void explain_x_errors(Display* x, ExplainsXError explains);

}  // namespace platform::gtk
