// The X server's windows as the on-top set reads them, on GDK's connection: whether one is
// on screen, its parent and frame, the managed window in a frame, the active window and the
// keyboard's. Each query runs under GDK's error trap: another program may destroy a window
// at any time, and a query of it then answers nothing.
#pragma once

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "platform/gtk/gtk_owned.h"

namespace platform::gtk {

// What Xlib returns for the caller to free.
template <class T>
using XFreed = Owned<T, XFree>;
// A connection of the program's own to the X server, beside GDK's.
using XDisplayOwned = Owned<Display, XCloseDisplay>;

// GDK's error trap while it lives: what the server answers for a window that is gone is no
// error.
class XErrorTrap {
 public:
  explicit XErrorTrap(GdkDisplay* display) : display_(display) { gdk_x11_display_error_trap_push(display_); }
  ~XErrorTrap() {
    if (display_) gdk_x11_display_error_trap_pop_ignored(display_);
  }
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;
  // Whether the requests since the trap was set failed; the trap ends here.
  bool failed() { return gdk_x11_display_error_trap_pop(std::exchange(display_, nullptr)) != 0; }

 private:
  GdkDisplay* display_;
};

// The X window of a realized widget, else None (as off X11, where the calls that ask do nothing).
Window xid_of(GtkWidget* window);

class XWindowQueries {
 public:
  // GDK's connection, when its display is an X11 one; false, and nothing is read, else.
  bool open();
  bool opened() const { return x_ != nullptr; }

  GdkDisplay* display() const { return display_; }
  Display* x() const { return x_; }
  Window root() const { return root_; }
  Atom net_active_window() const { return net_active_window_; }
  // XWayland's, under a Wayland compositor (WAYLAND_DISPLAY set), whose window manager is
  // the compositor's own.
  bool under_wayland() const { return under_wayland_; }

  bool viewable(Window w) const;
  // Not as the set made it: unmapped, managed (override-redirect off), or in a window of
  // another's; false for a window that is gone.
  bool astray(Window w) const;
  // None when the window is gone.
  Window parent_of(Window w) const;
  // Bottom to top; none when the window is gone.
  std::vector<Window> children_of(Window w) const;
  // The child of the root that holds w (a window manager's frame, or w itself).
  Window top_of(Window w) const;
  // The managed window in the frame `top` (the one that carries WM_STATE), or None.
  Window client_in(Window top, int depth = 0) const;
  Window active_window() const;
  Window input_focus() const;
  // The child of the root under the pointer, None over the root; false when the pointer is
  // on another screen.
  bool pointer_child(Window& child) const;
  // A window of this process, as GDK knows them.
  bool is_gdks(Window w) const;
  // Whether w lies in a window of this process.
  bool ours(Window w) const;

 private:
  GdkDisplay* display_ = nullptr;
  Display* x_ = nullptr;
  Window root_ = None;
  Atom net_active_window_ = None;
  Atom wm_state_ = None;
  bool under_wayland_ = false;
};

// The windows the set keeps on top, by their widgets; main thread only.
class KeptWindows {
 public:
  void add(GtkWidget* widget) { widgets_.push_back(widget); }
  void remove(GtkWidget* widget) { std::erase(widgets_, widget); }
  bool empty() const { return widgets_.empty(); }
  GtkWidget* widget_of(Window w) const;
  bool has(Window w) const { return widget_of(w) != nullptr; }

 private:
  std::vector<GtkWidget*> widgets_;
};

}  // namespace platform::gtk
