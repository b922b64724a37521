#include "platform/gtk/gtk_x11_windows.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdlib>

namespace platform::gtk {

namespace {
// The window's one-window property, else None.
Window window_property(Display* x, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  int read = XGetWindowProperty(x, w, property, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data);
  XFreed<unsigned char> held(data);
  return read == Success && held && n == 1 && format == 32 ? *reinterpret_cast<Window*>(held.get()) : None;
}
}  // namespace

Window xid_of(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  return gdk && GDK_IS_X11_WINDOW(gdk) ? GDK_WINDOW_XID(gdk) : None;
}

bool XWindowQueries::open() {
  if (x_) return true;
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  display_ = display;
  x_ = GDK_DISPLAY_XDISPLAY(display);
  root_ = DefaultRootWindow(x_);
  net_active_window_ = XInternAtom(x_, "_NET_ACTIVE_WINDOW", False);
  wm_state_ = XInternAtom(x_, "WM_STATE", False);
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  under_wayland_ = wayland && *wayland;
  return true;
}

bool XWindowQueries::viewable(Window w) const {
  if (w == None || w == PointerRoot) return false;
  XWindowAttributes attributes;
  XErrorTrap trap(display_);
  Status ok = XGetWindowAttributes(x_, w, &attributes);
  return !trap.failed() && ok && attributes.map_state == IsViewable;
}

bool XWindowQueries::astray(Window w) const {
  XWindowAttributes attributes;
  XErrorTrap trap(display_);
  Status ok = XGetWindowAttributes(x_, w, &attributes);
  if (trap.failed() || !ok) return false;  // destroyed: it goes
  return attributes.map_state != IsViewable || !attributes.override_redirect || parent_of(w) != root_;
}

Window XWindowQueries::parent_of(Window w) const {
  Window root_return = None, parent = None, *children = nullptr;
  unsigned count = 0;
  XErrorTrap trap(display_);
  if (!XQueryTree(x_, w, &root_return, &parent, &children, &count)) parent = None;
  XFreed<Window> held(children);
  return parent;
}

std::vector<Window> XWindowQueries::children_of(Window w) const {
  Window root_return = None, parent = None, *children = nullptr;
  unsigned count = 0;
  XErrorTrap trap(display_);
  const bool read = XQueryTree(x_, w, &root_return, &parent, &children, &count);
  XFreed<Window> held(children);
  return read && held ? std::vector<Window>(held.get(), held.get() + count) : std::vector<Window>();
}

Window XWindowQueries::top_of(Window w) const {
  if (w == None || w == PointerRoot) return None;
  for (Window parent; w != root_ && (parent = parent_of(w)) != root_; w = parent)
    if (parent == None) return None;
  return w == root_ ? None : w;
}

Window XWindowQueries::client_in(Window top, int depth) const {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  XErrorTrap trap(display_);
  bool managed = XGetWindowProperty(x_, top, wm_state_, 0, 0, False, AnyPropertyType, &type, &format, &n, &after,
                                    &data) == Success &&
                 type != None;
  XFreed<unsigned char> held(data);
  if (managed) return top;
  if (depth >= 3) return None;
  const auto children = children_of(top);
  for (auto child = children.rbegin(); child != children.rend(); ++child)
    if (Window found = client_in(*child, depth + 1)) return found;
  return None;
}

Window XWindowQueries::active_window() const { return window_property(x_, root_, net_active_window_); }

Window XWindowQueries::input_focus() const {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(x_, &focus, &revert);
  return focus;
}

bool XWindowQueries::pointer_child(Window& child) const {
  Window root_return = None;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  child = None;
  return XQueryPointer(x_, root_, &root_return, &child, &rx, &ry, &wx, &wy, &mask);
}

bool XWindowQueries::is_gdks(Window w) const { return gdk_x11_window_lookup_for_display(display_, w) != nullptr; }

bool XWindowQueries::ours(Window w) const {
  while (w != None && w != PointerRoot && w != root_ && !is_gdks(w)) w = parent_of(w);
  return w != None && w != PointerRoot && w != root_;
}

GtkWidget* KeptWindows::widget_of(Window w) const {
  if (w == None) return nullptr;
  auto found = std::find_if(widgets_.begin(), widgets_.end(), [&](GtkWidget* k) { return xid_of(k) == w; });
  return found == widgets_.end() ? nullptr : *found;
}

}  // namespace platform::gtk
