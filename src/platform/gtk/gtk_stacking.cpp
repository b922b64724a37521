// Keeping on-top windows on top, and the keyboard they take (see gtk_stacking.h).
#include "platform/gtk/gtk_stacking.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace platform::gtk {

namespace {

// Raises in one second before the set waits for the next: another program that keeps its
// own windows on top the same way would otherwise trade places with ours without end.
constexpr int kRaisesPerSecond = 20;

Window xid_of(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  return gdk ? GDK_WINDOW_XID(gdk) : None;
}

}  // namespace

struct TopmostWindows::State {
  GdkDisplay* display = nullptr;
  Display* x = nullptr;
  Window root = None;
  int xi_opcode = -1;
  Atom net_active_window = None;
  Atom wm_state = None;
  std::vector<GtkWidget*> kept;
  // Kept windows another program destroyed, and the errors that follow from it (explained).
  std::vector<Window> forgotten;
  bool losing = false;                // a kept window is gone and not yet forgotten
  unsigned long explained_until = 0;  // the last request sent before the last was forgotten
  GtkWidget* pending = nullptr;  // asked for the keyboard before it was on screen
  Window return_to = None;       // held the keyboard before one of the set took it
  Window holder = None;          // the kept window the set gave the keyboard, while it holds it
  bool holder_unmapped = false;  // its keyboard goes to the root by the server's revert
  // Where the keyboard goes back to after its holder was destroyed, while the window
  // manager may still move it after the server's revert; a press or a focus of ours ends it.
  Window give_back_to = None;
  guint give_back_source = 0;
  int give_back_checks = 0;
  Time took_keyboard_at = CurrentTime;  // server time of the set's last focus
  guint restack_source = 0;
  bool gdk_watches_children = false;  // had selected the root's substructure itself
  std::chrono::steady_clock::time_point budget_start;
  int raises = 0;

  GtkWidget* kept_widget(Window w) const {
    if (w == None) return nullptr;
    auto found = std::find_if(kept.begin(), kept.end(), [&](GtkWidget* k) { return xid_of(k) == w; });
    return found == kept.end() ? nullptr : *found;
  }
  bool kept_window(Window w) const { return kept_widget(w) != nullptr; }

  bool viewable(Window w) {
    if (w == None || w == PointerRoot) return false;
    XWindowAttributes attributes;
    gdk_x11_display_error_trap_push(display);
    Status ok = XGetWindowAttributes(x, w, &attributes);
    return gdk_x11_display_error_trap_pop(display) == 0 && ok && attributes.map_state == IsViewable;
  }

  Window parent_of(Window w) {
    Window root_return = None, parent = None, *children = nullptr;
    unsigned count = 0;
    gdk_x11_display_error_trap_push(display);
    if (!XQueryTree(x, w, &root_return, &parent, &children, &count)) parent = None;
    if (children) XFree(children);
    gdk_x11_display_error_trap_pop_ignored(display);
    return parent;
  }

  // A kept window that GTK shows but is no longer as it was made: another program unmapped
  // it, turned its override-redirect off, or moved it into a window of its own.
  bool astray(Window w) {
    XWindowAttributes attributes;
    gdk_x11_display_error_trap_push(display);
    Status ok = XGetWindowAttributes(x, w, &attributes);
    if (gdk_x11_display_error_trap_pop(display) != 0 || !ok) return false;  // destroyed: it goes
    return attributes.map_state != IsViewable || !attributes.override_redirect || parent_of(w) != root;
  }

  // The child of the root that holds w (a window manager's frame, or w itself).
  Window top_of(Window w) {
    if (w == None || w == PointerRoot) return None;
    for (Window parent; w != root && (parent = parent_of(w)) != root; w = parent)
      if (parent == None) return None;
    return w == root ? None : w;
  }

  // The kept window that has the keyboard, if one has.
  Window kept_focus() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    Window top = top_of(focus);
    return kept_window(top) ? top : None;
  }

  // The managed window in the frame `top` (the one that carries WM_STATE), or None.
  Window client_in(Window top, int depth = 0) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    bool managed = XGetWindowProperty(x, top, wm_state, 0, 0, False, AnyPropertyType, &type, &format, &n, &after,
                                      &data) == Success &&
                   type != None;
    if (data) XFree(data);
    Window found = managed ? top : None;
    Window root_return = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!found && depth < 3 && XQueryTree(x, top, &root_return, &parent, &children, &count)) {
      for (unsigned i = count; i-- > 0 && !found;) found = client_in(children[i], depth + 1);
    }
    if (children) XFree(children);
    gdk_x11_display_error_trap_pop_ignored(display);
    return found;
  }

  Window active_window() {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    Window active = None;
    if (XGetWindowProperty(x, root, net_active_window, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) ==
            Success &&
        data && n == 1 && format == 32)
      active = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return active;
  }

  void focus(Window w, Time time) {
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(x, w, RevertToPointerRoot, time);
    XFlush(x);
    gdk_x11_display_error_trap_pop_ignored(display);
    holder = kept_window(w) ? w : None;
    holder_unmapped = false;
  }

  // The holder that loses the keyboard while on screen (to a window manager's switcher,
  // another program, a window of this process) holds it no more: if it is destroyed later,
  // the keyboard is where it should be. The loss at its unmap is the server's revert.
  void lost_keyboard(Window w, int mode, int detail) {
    if (w == None || w != holder || holder_unmapped) return;
    if ((mode == NotifyNormal || mode == NotifyWhileGrabbed) && detail != NotifyInferior && detail != NotifyPointer)
      holder = None;
  }

  // Another program may destroy a kept window at any time: the requests the process sent for
  // it before it heard of it fail, wherever they were sent from, and so do those that use what
  // they made (a pixmap made for the window, a picture of the pixmap). Such errors are
  // explained: those that name the window, and every one after the first of them until the
  // window is forgotten and the requests sent till then are answered.
  bool explained(Display* display_of_error, const XErrorEvent& error) {
    if (display_of_error != x) return false;
    Window w = Window(error.resourceid);
    if (error.error_code == BadWindow || error.error_code == BadDrawable || error.error_code == BadMatch) {
      if (kept_window(w)) {
        if (error.error_code != BadMatch) losing = true;  // it is gone: its DestroyNotify is on its way
        return true;
      }
      if (std::find(forgotten.begin(), forgotten.end(), w) != forgotten.end()) return true;
    }
    return losing || error.serial <= explained_until;
  }

  // A kept window destroyed by another program or a window manager goes as a closed one
  // does. GDK would free what it drew the window with against the dead window, and the
  // server's error would end the process: the window goes here, those errors ignored.
  void destroyed_from_outside(GtkWidget* widget) {
    Window gone = xid_of(widget);
    constexpr std::size_t kForgottenKept = 64;  // X ids are not reused while the process runs
    if (forgotten.size() == kForgottenKept) forgotten.erase(forgotten.begin());
    forgotten.push_back(gone);
    std::erase(kept, widget);
    if (pending == widget) pending = nullptr;
    gdk_x11_display_error_trap_push(display);
    if (holder == gone) {
      holder = None;
      give_back_to = viewable(return_to) ? return_to : active_window();
      return_to = None;
      give_back_checks = 10;  // a second, at 100 ms
      if (give_back_to != None) give_back();
    }
    gtk_widget_destroy(widget);
    XFlush(x);
    gdk_x11_display_error_trap_pop_ignored(display);
    explained_until = XNextRequest(x) - 1;
    losing = false;
  }

  // Whether w lies in a window of this process.
  bool ours(Window w) {
    while (w != None && w != PointerRoot && w != root && !gdk_x11_window_lookup_for_display(display, w))
      w = parent_of(w);
    return w != None && w != PointerRoot && w != root;
  }

  // The server moved the keyboard of a destroyed window to the root, and a window manager
  // may then give it to a window of its choice, one of this process's: it goes back where it
  // came from, for as long as the manager may still move it.
  void give_back() {
    Window focused = None;
    int revert = 0;
    XGetInputFocus(x, &focused, &revert);
    bool moved_by_nobody = focused == None || focused == PointerRoot || focused == root ||
                           (ours(focused) && !kept_window(top_of(focused)));
    if (moved_by_nobody && focused != give_back_to && viewable(give_back_to) && !kept_window(top_of(give_back_to)))
      focus(give_back_to, CurrentTime);
    if (give_back_source || --give_back_checks <= 0) return;
    give_back_source = g_timeout_add(100, [](gpointer data) -> gboolean {
      auto* self = static_cast<State*>(data);
      self->give_back_source = 0;
      self->give_back();
      return G_SOURCE_REMOVE;
    }, this);
  }

  void stop_giving_back() {
    give_back_checks = 0;
    give_back_to = None;
    if (give_back_source) g_source_remove(give_back_source);
    give_back_source = 0;
  }

  // Moves the keyboard from a kept window to w (or, with `fallback`, to where it came from),
  // if a kept window has it.
  void hand_keyboard_to(Window w, Time time, bool fallback) {
    if (!kept_focus()) return;
    if (!viewable(w) && fallback) w = return_to;
    if (!viewable(w) && fallback) w = active_window();
    if (!viewable(w) || kept_window(top_of(w))) return;
    return_to = None;
    focus(w, time);
  }

  // An activation the user asked for: through a pager or task bar, or with a time later than
  // the set's last focus. A program that activates itself on its own does not take the
  // keyboard from an overlay the user is typing into.
  bool user_asked(const XClientMessageEvent& request) const {
    constexpr long kFromPager = 2;
    auto time = Time(request.data.l[1]);
    return request.data.l[0] == kFromPager ||
           (time != CurrentTime && took_keyboard_at != CurrentTime && int32_t(time - took_keyboard_at) > 0);
  }

  void restack() {
    auto now = std::chrono::steady_clock::now();
    if (now - budget_start > std::chrono::seconds(1)) {
      budget_start = now;
      raises = 0;
    }
    if (raises >= kRaisesPerSecond) {
      schedule(1000);
      return;
    }
    Window root_return = None, parent = None, *children = nullptr;
    unsigned count = 0;
    gdk_x11_display_error_trap_push(display);
    std::vector<Window> ours;  // bottom to top
    bool covered = false;
    if (XQueryTree(x, root, &root_return, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        Window child = children[i];
        if (kept_window(child)) {
          if (viewable(child)) ours.push_back(child);
        } else if (!ours.empty() && !gdk_x11_window_lookup_for_display(display, child) && viewable(child)) {
          // Another program's window over one of ours. The process's own other windows (menus,
          // pop-ups of a page) may lie over them.
          covered = true;
        }
      }
    }
    if (children) XFree(children);
    if (covered) {
      ++raises;
      for (Window w : ours) XRaiseWindow(x, w);
      XFlush(x);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
  }

  void schedule(guint delay_ms = 0) {
    if (restack_source) return;
    auto run = [](gpointer data) -> gboolean {
      auto* self = static_cast<State*>(data);
      self->restack_source = 0;
      self->restack();
      return G_SOURCE_REMOVE;
    };
    restack_source = delay_ms ? g_timeout_add(delay_ms, run, this) : g_idle_add(run, this);
  }

  // Every event of the display passes by: the root's children moving, mapping or being
  // activated, and the pointer's raw presses anywhere.
  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<State*>(data);
    auto* event = static_cast<XEvent*>(native);
    // What the root's children do reaches GDK only if it asked for it itself: GDK reads a
    // configure event from the root as a change of the screen's size.
    bool of_child = event->xany.window == self->root && event->xconfigure.window != self->root;
    GdkFilterReturn children_events = self->gdk_watches_children ? GDK_FILTER_CONTINUE : GDK_FILTER_REMOVE;
    switch (event->type) {
      case ConfigureNotify:
      case MapNotify:
        if (event->type == MapNotify && event->xmap.window == self->holder && self->holder_unmapped)
          self->holder = None;  // shown again without the keyboard
        if (!of_child) break;
        if (!self->kept.empty() && !self->kept_window(event->xconfigure.window)) self->schedule();
        return children_events;
      case DestroyNotify:
        // The window's own copy goes on to GDK, which then lets go of the window it had
        // (its widget is destroyed by now, so GDK sends no event for it).
        if (GtkWidget* gone = self->kept_widget(event->xdestroywindow.window)) self->destroyed_from_outside(gone);
        if (of_child) return children_events;
        break;
      case UnmapNotify:
        if (event->xunmap.window == self->holder) self->holder_unmapped = true;
        if (of_child) return children_events;
        break;
      case FocusOut:
        self->lost_keyboard(event->xfocus.window, event->xfocus.mode, event->xfocus.detail);
        break;
      case CreateNotify:
      case ReparentNotify:
      case GravityNotify:
      case CirculateNotify:
        if (of_child) return children_events;
        break;
      case ClientMessage:
        // Some managers do not move the keyboard to the window they count as active already.
        // One that is not on screen yet is the manager's to show and focus: a focus with a
        // later time than its own would undo it.
        if (event->xclient.message_type == self->net_active_window && self->user_asked(event->xclient)) {
          self->stop_giving_back();
          if (!self->kept.empty() && !self->kept_window(event->xclient.window))
            self->hand_keyboard_to(event->xclient.window, Time(event->xclient.data.l[1]), false);
        }
        break;
      case GenericEvent:
        if (event->xcookie.extension == self->xi_opcode && event->xcookie.evtype == XI_RawButtonPress &&
            event->xcookie.data) {
          self->stop_giving_back();
          if (!self->kept.empty()) self->pressed(static_cast<XIRawEvent*>(event->xcookie.data)->time);
          return GDK_FILTER_REMOVE;
        }
        // GDK may take the focus's changes through XInput 2 rather than the core events.
        if (event->xcookie.extension == self->xi_opcode && event->xcookie.evtype == XI_FocusOut &&
            event->xcookie.data) {
          auto* out = static_cast<XIFocusOutEvent*>(event->xcookie.data);
          self->lost_keyboard(out->event, out->mode, out->detail);
        }
        break;
      default:
        break;
    }
    return GDK_FILTER_CONTINUE;
  }

  // A press outside the kept windows while one of them has the keyboard: the keyboard goes
  // to the window clicked, which a manager that counts it active already would not do. The
  // process's own other windows (a page's <select> list, a menu) belong to the one that
  // opened them.
  void pressed(Time time) {
    if (!kept_focus()) return;
    Window root_return = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(x, root, &root_return, &child, &rx, &ry, &wx, &wy, &mask) || kept_window(child) ||
        (child != None && gdk_x11_window_lookup_for_display(display, child)))
      return;
    hand_keyboard_to(child == None ? None : client_in(child), time, true);
  }

  void watch() {
    if (x) return;
    display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) return;
    x = GDK_DISPLAY_XDISPLAY(display);
    root = DefaultRootWindow(x);
    net_active_window = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    wm_state = XInternAtom(x, "WM_STATE", False);
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, root, &attributes)) {
      gdk_watches_children = attributes.your_event_mask & SubstructureNotifyMask;
      XSelectInput(x, root, attributes.your_event_mask | SubstructureNotifyMask);
    }
    // GDK has asked for XInput 2 on this connection already; raw presses are added to
    // whatever it selected on the root for the master devices.
    int event = 0, error = 0;
    if (XQueryExtension(x, "XInputExtension", &xi_opcode, &event, &error)) {
      unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
      int count = 0;
      if (XIEventMask* had = XIGetSelectedEvents(x, root, &count)) {
        for (int i = 0; i < count; ++i)
          if (had[i].deviceid == XIAllMasterDevices)
            std::copy_n(had[i].mask, std::min<int>(had[i].mask_len, sizeof bits), bits);
        XFree(had);
      }
      XISetMask(bits, XI_RawButtonPress);
      XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
      XISelectEvents(x, root, &mask, 1);
    }
    XFlush(x);
    gdk_x11_display_error_trap_pop_ignored(display);
    gdk_window_add_filter(nullptr, filter, this);
    watched = this;
    gdk_error_handler = XSetErrorHandler(on_error);
  }

  // GDK's handler ends the process on an error that no trap of its own expects.
  static inline State* watched = nullptr;
  static inline XErrorHandler gdk_error_handler = nullptr;
  static int on_error(Display* display, XErrorEvent* error) {
    if (watched && watched->explained(display, *error)) return 0;
    return gdk_error_handler ? gdk_error_handler(display, error) : 0;
  }
};

TopmostWindows& TopmostWindows::get() {
  static TopmostWindows windows;
  if (!windows.state_) windows.state_ = new State;  // lives as long as the process
  return windows;
}

void TopmostWindows::keep(GtkWidget* window) {
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(window))) return;
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     auto* state = static_cast<State*>(data);
                     state->watch();
                     gdk_window_set_override_redirect(gtk_widget_get_window(widget), TRUE);
                     state->kept.push_back(widget);
                   }),
                   state_);
  g_signal_connect(window, "unrealize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     auto* state = static_cast<State*>(data);
                     if (state->pending == widget) state->pending = nullptr;
                     std::erase(state->kept, widget);
                   }),
                   state_);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     auto* state = static_cast<State*>(data);
                     if (state->pending == widget) TopmostWindows::get().take_keyboard(widget, GDK_CURRENT_TIME);
                     // Mapped over everything; a window raised since is seen by the filter.
                     return FALSE;
                   }),
                   state_);
}

void TopmostWindows::show(GtkWidget* window) {
  State& s = *state_;
  Window w = xid_of(window);
  if (s.x && s.kept_window(w)) {
    // Shown, it is withdrawn as GTK hides it if another program unmapped it, turned its
    // override-redirect off or moved it into a window of its own; then mapped anew as it
    // was made, a child of the root where GTK has it, that no manager takes.
    if (gtk_widget_get_visible(window) && s.astray(w)) {
      gtk_widget_hide(window);
      gtk_window_deiconify(GTK_WINDOW(window));  // GDK may have read the unmap as one
    }
    if (!gtk_widget_get_visible(window)) {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(window), &x, &y);
      gdk_x11_display_error_trap_push(s.display);
      gdk_window_set_override_redirect(gtk_widget_get_window(window), TRUE);
      if (s.parent_of(w) != s.root) XReparentWindow(s.x, w, s.root, x, y);
      gdk_x11_display_error_trap_pop_ignored(s.display);
    }
  }
  gtk_widget_show(window);
}

void TopmostWindows::take_keyboard(GtkWidget* window, guint32 time) {
  State& s = *state_;
  Window w = xid_of(window);
  if (!s.x || !s.kept_window(w)) return;
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk_window_is_viewable(gdk) || !s.viewable(w)) {
    s.pending = window;
    return;
  }
  s.pending = nullptr;
  s.stop_giving_back();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(s.x, &focus, &revert);
  Window top = s.top_of(focus);
  if (top != None && !s.kept_window(top)) s.return_to = focus;
  s.took_keyboard_at = time == GDK_CURRENT_TIME ? gdk_x11_get_server_time(gdk) : time;
  s.focus(w, time == GDK_CURRENT_TIME ? CurrentTime : time);
}

void TopmostWindows::give_back_keyboard(GtkWidget* window) {
  State& s = *state_;
  if (s.pending == window) s.pending = nullptr;
  Window w = xid_of(window);
  if (!s.x || w == None || s.kept_focus() != w) return;
  s.hand_keyboard_to(None, CurrentTime, true);
}

namespace {

struct Drag {
  GtkWidget* window;
  int pointer_x, pointer_y;  // where it started
  int window_x, window_y;
  std::vector<gulong> handlers;
};

void end_drag(Drag* drag) {
  for (gulong handler : drag->handlers) g_signal_handler_disconnect(drag->window, handler);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(drag->window));
  if (seat) gdk_seat_ungrab(seat);
  delete drag;
}

}  // namespace

void TopmostWindows::drag(GtkWidget* window, int x, int y) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkSeat* seat = gdk ? gdk_display_get_default_seat(gtk_widget_get_display(window)) : nullptr;
  if (!seat) return;
  gtk_widget_add_events(window, GDK_POINTER_MOTION_MASK | GDK_BUTTON_RELEASE_MASK);
  if (gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr, nullptr) !=
      GDK_GRAB_SUCCESS)
    return;
  auto* drag = new Drag{window, x, y, 0, 0, {}};
  gdk_window_get_origin(gdk, &drag->window_x, &drag->window_y);
  auto moved = +[](GtkWidget* widget, GdkEventMotion* event, gpointer data) -> gboolean {
    auto* d = static_cast<Drag*>(data);
    gtk_window_move(GTK_WINDOW(widget), d->window_x + int(event->x_root) - d->pointer_x,
                    d->window_y + int(event->y_root) - d->pointer_y);
    return TRUE;
  };
  auto released = +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
    end_drag(static_cast<Drag*>(data));
    return TRUE;
  };
  drag->handlers = {g_signal_connect(window, "motion-notify-event", G_CALLBACK(moved), drag),
                    g_signal_connect(window, "button-release-event", G_CALLBACK(released), drag),
                    g_signal_connect(window, "grab-broken-event", G_CALLBACK(released), drag),
                    g_signal_connect(window, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                       end_drag(static_cast<Drag*>(data));
                                     }),
                                     drag)};
}

}  // namespace platform::gtk
