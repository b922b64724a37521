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

#include "platform/window.h"

namespace platform::gtk {

// What an on-top window is (a HUD, an overlay) and what follows from it. Every kind stacks
// alike: unmanaged, and raised again over whatever is raised over it. They differ in the
// keyboard: a HUD never takes it from a click, nor from the window manager when it maps; an
// overlay takes it when the program focuses it, and from a click into it as below.
class OnTopWindow {
 public:
  explicit OnTopWindow(const WindowFlags& flags)
      : kind_(flags.on_top_kind), focusable_(flags.focusable), given_keyboard_(flags.focused && flags.focusable) {}

  OnTopKind kind() const { return kind_; }
  // The type XWayland's window managers are told: they give an unmanaged window the keyboard
  // when it maps and when it is clicked, unless its type is one they never focus. A HUD's is
  // such a type; an overlay's is the ordinary one from when the program gives it the keyboard
  // until it is shown again without it, and such a type from then on.
  GdkWindowTypeHint type_hint(bool may_take_keyboard) const;
  bool given_keyboard() const { return given_keyboard_; }
  // Whether the program may give it the keyboard (its focus step); from then on, any click
  // into an overlay gives it the keyboard again.
  bool take_keyboard();
  // Whether a click into it gives it the keyboard: an overlay's that lands on a field that
  // takes typing (`over_field()`, asked only then), and any once the program has given it the
  // keyboard; a HUD's never.
  template <class F>
  bool keyboard_from_click(F over_field) const {
    return kind_ == OnTopKind::Overlay && focusable_ && (given_keyboard_ || over_field());
  }

 private:
  OnTopKind kind_;
  bool focusable_;
  bool given_keyboard_;
};

class TopmostWindows {
 public:
  // The one set of the process, on the GTK main loop.
  static TopmostWindows& get();

  // Before the window is realized: it is made unmanaged at its realize and kept on top
  // while it lives, as its kind has it.
  void keep(GtkWidget* window, const OnTopWindow& kind);
  // The window's type as its kind has it (OnTopWindow::type_hint).
  void set_type(GtkWidget* window, const OnTopWindow& kind, bool may_take_keyboard);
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
