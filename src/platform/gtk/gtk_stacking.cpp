// The on-top set (see gtk_stacking.h): the windows it keeps, the display's events it reads,
// and the errors of those another program destroys. The keyboard's moves are
// gtk_keyboard_hand_off.cpp's, the raising gtk_restack.cpp's, the X queries gtk_x11_windows.cpp's.
#include "platform/gtk/gtk_stacking.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/gtk/gtk_keyboard_hand_off.h"
#include "platform/gtk/gtk_restack.h"
#include "platform/gtk/gtk_x11_errors.h"
#include "platform/gtk/gtk_x11_windows.h"

namespace platform::gtk {

namespace {

// The events of the root's children, which GDK sees only if it asked for them itself.
bool of_structure(int type) {
  switch (type) {
    case ConfigureNotify:
    case MapNotify:
    case DestroyNotify:
    case UnmapNotify:
    case CreateNotify:
    case ReparentNotify:
    case GravityNotify:
    case CirculateNotify:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct TopmostWindows::State {
  XWindowQueries windows;
  KeptWindows kept;
  KeyboardHandOff keyboard{windows, kept};
  Restacker restacker{windows, kept};
  int xi_opcode = -1;
  bool gdk_watches_children = false;  // had selected the root's substructure itself
  GoneWindowErrors gone;             // of kept windows another program destroyed
  std::vector<GtkWidget*> mapping;    // shown by this program, their map event not yet come

  // Another program may destroy a kept window at any time, wherever the requests for it were
  // sent from. Its errors are taken from under a trap too: a query of a window that is gone
  // answers nothing all the same.
  bool explained(Display* display_of_error, const XErrorEvent& error) {
    return display_of_error == windows.x() && gone.explained(error, kept.has(Window(error.resourceid)));
  }

  // A kept window destroyed by another program or a window manager goes as a closed one
  // does. GDK would free what it drew the window with against the dead window, and the
  // server's error would end the process: the window goes here, those errors ignored.
  void destroyed_from_outside(GtkWidget* widget) {
    const Window destroyed = xid_of(widget);
    gone.forgetting(destroyed);
    kept.remove(widget);
    keyboard.forget(widget);
    {
      XErrorTrap trap(windows.display());
      keyboard.destroyed(destroyed);
      gtk_widget_destroy(widget);
      XFlush(windows.x());
    }
    gone.forgotten(XNextRequest(windows.x()) - 1);
  }

  // Every event of the display passes by: the root's children moving, mapping or being
  // activated, and the pointer's raw presses anywhere.
  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<State*>(data);
    const XEvent& event = *static_cast<XEvent*>(native);
    // The window's own copy goes on to GDK, which then lets go of the window it had (its
    // widget is destroyed by now, so GDK sends no event for it).
    if (event.type == DestroyNotify)
      if (GtkWidget* gone = self->kept.widget_of(event.xdestroywindow.window)) self->destroyed_from_outside(gone);
    self->keyboard.seen(event, self->xi_opcode);
    // What the root's children do reaches GDK only if it asked for it itself: GDK reads a
    // configure event from the root as a change of the screen's size.
    const Window root = self->windows.root();
    bool of_child = event.xany.window == root && event.xconfigure.window != root;
    if (of_child && (event.type == ConfigureNotify || event.type == MapNotify) && !self->kept.empty() &&
        !self->kept.has(event.xconfigure.window))
      self->restacker.schedule();
    if (of_child && of_structure(event.type)) return self->gdk_watches_children ? GDK_FILTER_CONTINUE : GDK_FILTER_REMOVE;
    // The raw presses are the set's own.
    bool raw_press = event.type == GenericEvent && event.xcookie.extension == self->xi_opcode &&
                     event.xcookie.evtype == XI_RawButtonPress && event.xcookie.data;
    return raw_press ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
  }

  void watch() {
    if (windows.opened() || !windows.open()) return;
    Display* x = windows.x();
    Window root = windows.root();
    {
      XErrorTrap trap(windows.display());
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
        XFreed<XIEventMask> had(XIGetSelectedEvents(x, root, &count));
        for (int i = 0; had && i < count; ++i)
          if (had.get()[i].deviceid == XIAllMasterDevices)
            std::copy_n(had.get()[i].mask, std::min<int>(had.get()[i].mask_len, sizeof bits), bits);
        XISetMask(bits, XI_RawButtonPress);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(x, root, &mask, 1);
      }
      XFlush(x);
    }
    gdk_window_add_filter(nullptr, filter, this);
    watched = this;
    // GDK's handler ends the process on an error that no trap of its own expects, and stands
    // in for any other while a trap is pushed: the explained errors are taken before it.
    explain_x_errors(x, [](Display* display, const XErrorEvent& error) { return watched->explained(display, error); });
  }

  static inline State* watched = nullptr;
};

TopmostWindows::TopmostWindows() : state_(std::make_unique<State>()) {}

TopmostWindows::~TopmostWindows() = default;

// Never destroyed: GTK may still emit a kept window's signals, and Xlib call the error
// handler, while the process exits.
TopmostWindows& TopmostWindows::get() {
  static auto* windows = new TopmostWindows();
  return *windows;
}

GdkWindowTypeHint OnTopWindow::type_hint(bool may_take_keyboard) const {
  return kind_ == OnTopKind::Overlay && focusable_ && may_take_keyboard ? GDK_WINDOW_TYPE_HINT_NORMAL
                                                                          : GDK_WINDOW_TYPE_HINT_NOTIFICATION;
}

bool OnTopWindow::take_keyboard() {
  if (!focusable_) return false;
  given_keyboard_ = true;
  return true;
}

void TopmostWindows::set_type(GtkWidget* window, const OnTopWindow& kind, bool may_take_keyboard) {
  if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(window)))
    gtk_window_set_type_hint(GTK_WINDOW(window), kind.type_hint(may_take_keyboard));
}

void TopmostWindows::keep(GtkWidget* window, const OnTopWindow& kind) {
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(window))) return;
  set_type(window, kind, kind.given_keyboard());
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     auto* state = static_cast<State*>(data);
                     state->watch();
                     GdkWindow* gdk = gtk_widget_get_window(widget);
                     gdk_window_set_override_redirect(gdk, TRUE);
                     // A compositing manager need not tell an unmanaged window that its frame was
                     // drawn, and GTK would then wait for that before it draws the next: the
                     // window would stay as its first frame left it.
                     gdk_x11_window_set_frame_sync_enabled(gdk, FALSE);
                     state->kept.add(widget);
                   }),
                   state_.get());
  g_signal_connect(window, "unrealize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     auto* state = static_cast<State*>(data);
                     state->keyboard.forget(widget);
                     state->kept.remove(widget);
                     std::erase(state->mapping, widget);
                   }),
                   state_.get());
  // However it is shown, it is as it was made until its map event comes (show()).
  g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     auto* state = static_cast<State*>(data);
                     if (state->windows.opened() && state->kept.has(xid_of(widget)) &&
                         std::find(state->mapping.begin(), state->mapping.end(), widget) == state->mapping.end())
                       state->mapping.push_back(widget);
                   }),
                   state_.get());
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     auto* state = static_cast<State*>(data);
                     std::erase(state->mapping, widget);
                     state->keyboard.mapped(widget);
                     // Mapped over everything; a window raised since is seen by the filter.
                     return FALSE;
                   }),
                   state_.get());
  g_signal_connect(window, "unmap-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<State*>(data)->keyboard.unmapped(widget);
                     return FALSE;
                   }),
                   state_.get());
}

void TopmostWindows::show(GtkWidget* window) {
  State& s = *state_;
  Window w = xid_of(window);
  if (s.windows.opened() && s.kept.has(w)) {
    // Shown, it is withdrawn as GTK hides it if another program unmapped it, turned its
    // override-redirect off or moved it into a window of its own; then mapped anew as it
    // was made, a child of the root where GTK has it, that no manager takes.
    // One this program has just shown is as it was made until its map event has come: asking
    // the server meanwhile (twice for each show, on the path of its page's first requests)
    // would learn nothing that the order of the server's events does not tell.
    const bool just_shown = std::find(s.mapping.begin(), s.mapping.end(), window) != s.mapping.end();
    if (gtk_widget_get_visible(window) && !just_shown && s.windows.astray(w)) {
      gtk_widget_hide(window);
      gtk_window_deiconify(GTK_WINDOW(window));  // GDK may have read the unmap as one
    }
    if (!gtk_widget_get_visible(window)) {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(window), &x, &y);
      XErrorTrap trap(s.windows.display());
      gdk_window_set_override_redirect(gtk_widget_get_window(window), TRUE);
      if (s.windows.parent_of(w) != s.windows.root()) XReparentWindow(s.windows.x(), w, s.windows.root(), x, y);
    }
  }
  gtk_widget_show(window);
}

void TopmostWindows::take_keyboard(GtkWidget* window, guint32 time) { state_->keyboard.take(window, time); }

void TopmostWindows::give_back_keyboard(GtkWidget* window) { state_->keyboard.give_back(window); }

namespace {

struct Drag {
  GtkWidget* window;
  int pointer_x, pointer_y;  // where it started
  int window_x, window_y;
  std::vector<gulong> handlers;
};

void end_drag(gpointer data) {
  const std::unique_ptr<Drag> drag(static_cast<Drag*>(data));
  for (gulong handler : drag->handlers) g_signal_handler_disconnect(drag->window, handler);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(drag->window));
  if (seat) gdk_seat_ungrab(seat);
}

}  // namespace

bool TopmostWindows::drag(GtkWidget* window, int x, int y) {
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(window))) return false;
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkSeat* seat = gdk ? gdk_display_get_default_seat(gtk_widget_get_display(window)) : nullptr;
  if (!seat) return true;
  gtk_widget_add_events(window, GDK_POINTER_MOTION_MASK | GDK_BUTTON_RELEASE_MASK);
  if (gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr, nullptr) !=
      GDK_GRAB_SUCCESS)
    return true;
  auto* drag = new Drag{window, x, y, 0, 0, {}};  // its handlers hold it; end_drag takes it back
  gdk_window_get_origin(gdk, &drag->window_x, &drag->window_y);
  auto moved = +[](GtkWidget* widget, GdkEventMotion* event, gpointer data) -> gboolean {
    auto* d = static_cast<Drag*>(data);
    gtk_window_move(GTK_WINDOW(widget), d->window_x + int(event->x_root) - d->pointer_x,
                    d->window_y + int(event->y_root) - d->pointer_y);
    return TRUE;
  };
  auto released = +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
    end_drag(data);
    return TRUE;
  };
  drag->handlers = {g_signal_connect(window, "motion-notify-event", G_CALLBACK(moved), drag),
                    g_signal_connect(window, "button-release-event", G_CALLBACK(released), drag),
                    g_signal_connect(window, "grab-broken-event", G_CALLBACK(released), drag),
                    g_signal_connect(window, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                       end_drag(data);
                                     }),
                                     drag)};
  return true;
}

}  // namespace platform::gtk
