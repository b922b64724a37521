// A stand-in for a game: one window that asks the window manager for full screen (or, with
// "maximized", for the whole work area), paints one colour and takes the keyboard when the
// window manager gives it. With "unmanaged" it covers the screen as a window no manager
// manages, as some games do, and raises itself and takes the keyboard when mapped or clicked.
// It prints its window id once mapped and runs until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  bool maximized = argc > 1 && std::strcmp(argv[1], "maximized") == 0;
  bool unmanaged = argc > 1 && std::strcmp(argv[1], "unmanaged") == 0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 2;
  int screen = DefaultScreen(d);
  Window root = RootWindow(d, screen);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0x0000ff;  // pure blue on a 24-bit TrueColor screen
  attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | ButtonPressMask | FocusChangeMask;
  attributes.override_redirect = unmanaged;
  Window w = XCreateWindow(d, root, 0, 0, unmanaged ? unsigned(DisplayWidth(d, screen)) : 800,
                           unmanaged ? unsigned(DisplayHeight(d, screen)) : 600, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect, &attributes);
  XStoreName(d, w, "Stand-in Game");
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = NormalState;
  XSetWMHints(d, w, &hints);
  Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  Atom wanted[2];
  int n = 0;
  if (maximized) {
    wanted[n++] = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    wanted[n++] = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  } else {
    wanted[n++] = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  }
  XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(wanted), n);
  XMapWindow(d, w);
  bool told = false;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (unmanaged && (e.type == MapNotify || e.type == ButtonPress)) {
      XRaiseWindow(d, w);
      XSetInputFocus(d, w, RevertToParent, e.type == ButtonPress ? e.xbutton.time : CurrentTime);
      XFlush(d);
    }
    if (e.type == MapNotify && !told && !unmanaged) {
      // Asked again once managed, for the window managers that read the request only then.
      XEvent ask{};
      ask.xclient.type = ClientMessage;
      ask.xclient.window = w;
      ask.xclient.message_type = state;
      ask.xclient.format = 32;
      ask.xclient.data.l[0] = 1;  // add
      ask.xclient.data.l[1] = long(wanted[0]);
      ask.xclient.data.l[2] = n > 1 ? long(wanted[1]) : 0;
      ask.xclient.data.l[3] = 1;
      XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
      XFlush(d);
    }
    if (e.type == MapNotify && !told) {
      std::printf("0x%lx\n", w);
      std::fflush(stdout);
      told = true;
    }
  }
}
