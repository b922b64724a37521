// The keyboard of the on-top windows. No window manager gives an unmanaged window the
// keyboard: the set gives it them itself when asked, and back to where it came from when they
// hide, when another window is clicked or activated, and when another program destroys the
// one that holds it. Where the compositor's window manager under XWayland takes X's focus
// back from them, they hold the keyboard by a grab instead.
#pragma once

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <vector>

#include "platform/gtk/gtk_x11_windows.h"

namespace platform::gtk {

// Main thread only.
class KeyboardHandOff {
 public:
  KeyboardHandOff(const XWindowQueries& windows, const KeptWindows& kept) : windows_(windows), kept_(kept) {}
  ~KeyboardHandOff() {
    stop_giving_back();
    if (take_source_) g_source_remove(take_source_);
  }
  KeyboardHandOff(const KeyboardHandOff&) = delete;
  KeyboardHandOff& operator=(const KeyboardHandOff&) = delete;

  // Gives the window the keyboard now, or once it is mapped (`mapped`) and the loop has
  // nothing more urgent.
  void take(GtkWidget* window, guint32 time);
  // The window's map and unmap events: whether it is on screen.
  void mapped(GtkWidget* window);
  void unmapped(GtkWidget* window);
  // Before the window hides or goes: the keyboard goes back if it holds it.
  void give_back(GtkWidget* window);
  // The window goes: it is asked for nothing more.
  void forget(GtkWidget* window);
  // Another program destroyed the kept window `gone`: if it held the keyboard, the keyboard
  // goes back where it came from.
  void destroyed(Window gone);
  // What the display reports: the keyboard's moves, the holder's unmap and map, activations
  // and the pointer's raw presses (XInput 2 events of `xi_opcode`).
  void seen(const XEvent& event, int xi_opcode);

 private:
  Window kept_focus() const;
  void focus(Window w, Time time);
  void release_grab();
  void lost_keyboard(Window w, int mode, int detail);
  void hand_keyboard_to(Window w, Time time, bool fallback);
  bool user_asked(const XClientMessageEvent& request) const;
  void pressed(Time time);
  void keep_giving_back();
  void stop_giving_back();

  const XWindowQueries& windows_;
  const KeptWindows& kept_;
  std::vector<GtkWidget*> on_screen_;  // kept windows mapped, by their map and unmap events
  GtkWidget* pending_ = nullptr;  // asked for the keyboard before it was on screen
  guint take_source_ = 0;
  Window return_to_ = None;       // held the keyboard before one of the set took it
  Window holder_ = None;          // the kept window the set gave the keyboard, while it holds it
  bool holder_unmapped_ = false;  // its keyboard goes to the root by the server's revert
  // Where the keyboard goes back to after its holder was destroyed, while the window
  // manager may still move it after the server's revert; a press or a focus of ours ends it.
  Window give_back_to_ = None;
  guint give_back_source_ = 0;
  int give_back_checks_ = 0;
  Time took_keyboard_at_ = CurrentTime;  // server time of the set's last focus
  Time pressed_at_ = CurrentTime;        // server time of the last press anywhere
  // The compositor's window manager under XWayland (wlroots') moves the X focus back from any
  // window it did not focus itself: once it has, kept windows hold the keyboard by a grab,
  // which it leaves alone, and `grabbed_` is the one that holds it.
  bool by_grab_ = false;
  Window grabbed_ = None;
};

}  // namespace platform::gtk
