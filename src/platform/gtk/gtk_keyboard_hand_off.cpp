#include "platform/gtk/gtk_keyboard_hand_off.h"

#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cstdint>

namespace platform::gtk {

void KeyboardHandOff::take(GtkWidget* window, guint32 time) {
  Window w = xid_of(window);
  if (!windows_.opened() || !kept_.has(w)) return;
  GdkWindow* gdk = gtk_widget_get_window(window);
  // GDK counts an unmanaged window viewable from its show on; its map event says when the
  // server has it on screen.
  if (!gdk_window_is_viewable(gdk) || std::find(on_screen_.begin(), on_screen_.end(), window) == on_screen_.end()) {
    pending_ = window;
    return;
  }
  pending_ = nullptr;
  stop_giving_back();
  Window focused = windows_.input_focus();
  Window top = windows_.top_of(focused);
  if (top != None && !kept_.has(top)) return_to_ = focused;
  took_keyboard_at_ = time == GDK_CURRENT_TIME ? gdk_x11_get_server_time(gdk) : time;
  focus(w, time == GDK_CURRENT_TIME ? CurrentTime : time);
}

void KeyboardHandOff::mapped(GtkWidget* window) {
  if (std::find(on_screen_.begin(), on_screen_.end(), window) == on_screen_.end()) on_screen_.push_back(window);
  // Taken once the loop has nothing more urgent: the server's answers it waits for would
  // hold up the window's page meanwhile.
  if (pending_ != window || take_source_) return;
  take_source_ = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer self) -> gboolean {
        auto* hand_off = static_cast<KeyboardHandOff*>(self);
        hand_off->take_source_ = 0;
        if (hand_off->pending_) hand_off->take(hand_off->pending_, GDK_CURRENT_TIME);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void KeyboardHandOff::unmapped(GtkWidget* window) { std::erase(on_screen_, window); }

void KeyboardHandOff::give_back(GtkWidget* window) {
  forget(window);
  Window w = xid_of(window);
  if (!windows_.opened() || w == None || kept_focus() != w) return;
  hand_keyboard_to(None, CurrentTime, true);
}

void KeyboardHandOff::forget(GtkWidget* window) {
  if (pending_ == window) pending_ = nullptr;
  std::erase(on_screen_, window);  // hidden or gone: its next map event says it is back
}

void KeyboardHandOff::destroyed(Window gone) {
  if (grabbed_ == gone) grabbed_ = None;
  if (holder_ != gone) return;
  holder_ = None;
  give_back_to_ = windows_.viewable(return_to_) ? return_to_ : windows_.active_window();
  return_to_ = None;
  give_back_checks_ = 10;  // a second, at 100 ms
  if (give_back_to_ != None) keep_giving_back();
}

void KeyboardHandOff::seen(const XEvent& event, int xi_opcode) {
  switch (event.type) {
    case MapNotify:
      if (event.xmap.window == holder_ && holder_unmapped_) holder_ = None;  // shown again without the keyboard
      break;
    case UnmapNotify:
      if (event.xunmap.window == holder_) holder_unmapped_ = true;
      if (event.xunmap.window == grabbed_) grabbed_ = None;  // the server ends a grab of a window unmapped
      break;
    case FocusOut:
      lost_keyboard(event.xfocus.window, event.xfocus.mode, event.xfocus.detail);
      break;
    case ClientMessage:
      // Some managers do not move the keyboard to the window they count as active already.
      // One that is not on screen yet is the manager's to show and focus: a focus with a
      // later time than its own would undo it.
      if (event.xclient.message_type == windows_.net_active_window() && user_asked(event.xclient)) {
        stop_giving_back();
        if (!kept_.empty() && !kept_.has(event.xclient.window))
          hand_keyboard_to(event.xclient.window, Time(event.xclient.data.l[1]), false);
      }
      break;
    case GenericEvent:
      if (event.xcookie.extension != xi_opcode || !event.xcookie.data) break;
      if (event.xcookie.evtype == XI_RawButtonPress) {
        pressed_at_ = static_cast<XIRawEvent*>(event.xcookie.data)->time;
        stop_giving_back();
        if (!kept_.empty()) pressed(pressed_at_);
      } else if (event.xcookie.evtype == XI_FocusOut) {
        // GDK may take the focus's changes through XInput 2 rather than the core events.
        auto* out = static_cast<XIFocusOutEvent*>(event.xcookie.data);
        lost_keyboard(out->event, out->mode, out->detail);
      }
      break;
    default:
      break;
  }
}

// The kept window that has the keyboard, if one has.
Window KeyboardHandOff::kept_focus() const {
  if (grabbed_ != None) return grabbed_;
  Window top = windows_.top_of(windows_.input_focus());
  return kept_.has(top) ? top : None;
}

void KeyboardHandOff::focus(Window w, Time time) {
  const bool kept = kept_.has(w);
  if (grabbed_ != w) release_grab();
  {
    XErrorTrap trap(windows_.display());
    XSetInputFocus(windows_.x(), w, RevertToPointerRoot, time);
    XFlush(windows_.x());
  }
  // GDK's own grab, whose key events and focus it reads as it reads its own.
  GtkWidget* widget = kept ? kept_.widget_of(w) : nullptr;
  GdkSeat* seat = widget ? gdk_display_get_default_seat(windows_.display()) : nullptr;
  if (by_grab_ && seat && grabbed_ != w) {
    if (gdk_seat_grab(seat, gtk_widget_get_window(widget), GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr, nullptr,
                      nullptr, nullptr) == GDK_GRAB_SUCCESS)
      grabbed_ = w;
  }
  holder_ = kept ? w : None;
  holder_unmapped_ = false;
}

void KeyboardHandOff::release_grab() {
  if (grabbed_ == None) return;
  grabbed_ = None;
  if (GdkSeat* seat = gdk_display_get_default_seat(windows_.display())) gdk_seat_ungrab(seat);
}

// The holder that loses the keyboard while on screen (to a window manager's switcher,
// another program, a window of this process) holds it no more: if it is destroyed later,
// the keyboard is where it should be. The loss at its unmap is the server's revert.
void KeyboardHandOff::lost_keyboard(Window w, int mode, int detail) {
  if (w == None || w != holder_ || holder_unmapped_) return;
  // Taken back by no press, no activation and no window of this process: by the
  // compositor's window manager, which will do so each time.
  if (windows_.under_wayland() && !by_grab_ && mode == NotifyNormal && detail != NotifyInferior &&
      detail != NotifyPointer && int32_t(pressed_at_ - took_keyboard_at_) <= 0 &&
      !windows_.ours(windows_.input_focus())) {
    by_grab_ = true;
    focus(w, CurrentTime);
    return;
  }
  if ((mode == NotifyNormal || mode == NotifyWhileGrabbed) && detail != NotifyInferior && detail != NotifyPointer)
    holder_ = None;
}

// Moves the keyboard from a kept window to w (or, with `fallback`, to where it came from),
// if a kept window has it.
void KeyboardHandOff::hand_keyboard_to(Window w, Time time, bool fallback) {
  if (!kept_focus()) return;
  release_grab();
  if (!windows_.viewable(w) && fallback) w = return_to_;
  if (!windows_.viewable(w) && fallback) w = windows_.active_window();
  if (!windows_.viewable(w) || kept_.has(windows_.top_of(w))) return;
  return_to_ = None;
  focus(w, time);
}

// An activation the user asked for: through a pager or task bar, or with a time later than
// the set's last focus. A program that activates itself on its own does not take the
// keyboard from an overlay the user is typing into.
bool KeyboardHandOff::user_asked(const XClientMessageEvent& request) const {
  constexpr long kFromPager = 2;
  auto time = Time(request.data.l[1]);
  return request.data.l[0] == kFromPager ||
         (time != CurrentTime && took_keyboard_at_ != CurrentTime && int32_t(time - took_keyboard_at_) > 0);
}

// A press outside the kept windows while one of them has the keyboard: the keyboard goes
// to the window clicked, which a manager that counts it active already would not do. The
// process's own other windows (a page's <select> list, a menu) belong to the one that
// opened them.
void KeyboardHandOff::pressed(Time time) {
  if (!kept_focus()) return;
  Window child = None;
  if (!windows_.pointer_child(child) || kept_.has(child) || (child != None && windows_.is_gdks(child))) return;
  hand_keyboard_to(child == None ? None : windows_.client_in(child), time, true);
}

// The server moved the keyboard of a destroyed window to the root, and a window manager
// may then give it to a window of its choice, one of this process's: it goes back where it
// came from, for as long as the manager may still move it.
void KeyboardHandOff::keep_giving_back() {
  Window focused = windows_.input_focus();
  Window root = windows_.root();
  bool moved_by_nobody = focused == None || focused == PointerRoot || focused == root ||
                         (windows_.ours(focused) && !kept_.has(windows_.top_of(focused)));
  if (moved_by_nobody && focused != give_back_to_ && windows_.viewable(give_back_to_) &&
      !kept_.has(windows_.top_of(give_back_to_)))
    focus(give_back_to_, CurrentTime);
  if (give_back_source_ || --give_back_checks_ <= 0) return;
  give_back_source_ = g_timeout_add(100, [](gpointer data) -> gboolean {
    auto* self = static_cast<KeyboardHandOff*>(data);
    self->give_back_source_ = 0;
    self->keep_giving_back();
    return G_SOURCE_REMOVE;
  }, this);
}

void KeyboardHandOff::stop_giving_back() {
  give_back_checks_ = 0;
  give_back_to_ = None;
  if (give_back_source_) g_source_remove(give_back_source_);
  give_back_source_ = 0;
}

}  // namespace platform::gtk
