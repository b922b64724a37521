// The errors of GDK's connection, each seen by the on-top set before any error handler.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace platform::gtk {

// Whether an error is one the caller knows the cause of; it runs inside Xlib, with the
// connection locked, and makes no X call.
using ExplainsXError = bool (*)(Display* x, const XErrorEvent& error);

// From now on every error Xlib reads on `x` is first put to `explains`: one it explains goes
// no further, any other on to where it went before (a trap of GDK's, or GDK's handler, which
// ends the process). For one connection, once.
void explain_x_errors(Display* x, ExplainsXError explains);

// The errors that follow from kept windows another program destroyed: the requests this
// process sent for one before it heard of it fail, and so do those that use what they made
// (a pixmap made for the window, a picture of the pixmap). Explained are those that name the
// window, and every one after the first of them until the window is forgotten and the
// requests sent till then are answered.
class GoneWindowErrors {
 public:
  // `kept`: the error names a window that is still kept.
  bool explained(const XErrorEvent& error, bool kept);
  // A kept window another program destroyed is no longer kept...
  void forgetting(Window gone);
  // ...and is forgotten once the requests sent till then, up to `last_request`, are.
  void forgotten(unsigned long last_request);

 private:
  std::vector<Window> forgotten_;
  bool losing_ = false;                // a kept window is gone and not yet forgotten
  unsigned long explained_until_ = 0;  // the last request sent before the last was forgotten
};

}  // namespace platform::gtk
