// Xlib hands an error to the hook of its code, which may drop it, before it calls the
// process's error handler. That handler is GDK's, and while one of GDK's traps is pushed
// (GDK and GTK push their own too) GDK puts its trap handler in place of whatever was there:
// an error of an earlier, untrapped request read during the trap, such as GTK drawing a window
// another program has just destroyed, would end the process past any handler of ours.
#include "platform/gtk/gtk_x11_errors.h"

#include <algorithm>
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

bool GoneWindowErrors::explained(const XErrorEvent& error, bool kept) {
  if (error.error_code == BadWindow || error.error_code == BadDrawable || error.error_code == BadMatch) {
    if (kept) {
      if (error.error_code != BadMatch) losing_ = true;  // it is gone: its DestroyNotify is on its way
      return true;
    }
    if (std::find(forgotten_.begin(), forgotten_.end(), Window(error.resourceid)) != forgotten_.end()) return true;
  }
  return losing_ || error.serial <= explained_until_;
}

void GoneWindowErrors::forgetting(Window gone) {
  constexpr std::size_t kForgottenKept = 64;  // X ids are not reused while the process runs
  if (forgotten_.size() == kForgottenKept) forgotten_.erase(forgotten_.begin());
  forgotten_.push_back(gone);
}

void GoneWindowErrors::forgotten(unsigned long last_request) {
  explained_until_ = last_request;
  losing_ = false;
}

}  // namespace platform::gtk
