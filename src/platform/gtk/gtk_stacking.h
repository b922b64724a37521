// Windows that stay on top of every other, a focused full-screen game's included. Window
// managers put a focused full-screen window above their "above" layer and docks, so on-top
// windows are left unmanaged (override-redirect): no manager restacks or focuses them.
// This keeps them there: it raises them again when another window is raised over them, and,
// since no manager gives them the keyboard, it gives it them itself when asked, and back
// to where it came from when they hide or another window is clicked or activated. One that
// another program destroys goes as a closed window does, and the errors of the requests
// already sent for it end nothing. X11 only: on another GDK backend the windows are ordinary
// ones, and every call does nothing.
#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace platform::gtk {

class TopmostWindows {
 public:
  // The one set of the process, on the GTK main loop.
  static TopmostWindows& get();

  // Before the window is realized: it is made unmanaged at its realize and kept on top
  // while it lives. A status display, made without the focus, is of the kind that window
  // managers never focus.
  void keep(GtkWidget* window, bool status_display);
  // Shows the window as it was made, whatever another program did to it meanwhile: unmapped
  // it, let window managers manage it, or moved it into a window of its own.
  void show(GtkWidget* window);
  // Gives the window the keyboard now, or as soon as it is on screen; `time` is the X
  // server time of the event that asked, or GDK_CURRENT_TIME.
  void take_keyboard(GtkWidget* window, guint32 time);
  // Before the window hides or goes: the keyboard goes back if the window holds it.
  void give_back_keyboard(GtkWidget* window);
  // Moves the window with the pointer until the buttons are released, as a window manager
  // would for its own windows; (x, y) is where the pointer was, in root coordinates. False
  // where the window is managed (not on X11): its compositor moves it.
  bool drag(GtkWidget* window, int x, int y);

  struct State;

 private:
  TopmostWindows();
  ~TopmostWindows();
  TopmostWindows(const TopmostWindows&) = delete;
  TopmostWindows& operator=(const TopmostWindows&) = delete;
  std::unique_ptr<State> state_;
};

}  // namespace platform::gtk
