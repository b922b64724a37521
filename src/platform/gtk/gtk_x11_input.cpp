#include "platform/gtk/gtk_x11_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <glib-unix.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/gtk/gtk_x11_keys.h"
#include "platform/gtk/gtk_x11_windows.h"

namespace platform::gtk {

namespace {

// The keyboard description XkbGetMap gives, freed whole with its names.
struct FreeKeyboard {
  void operator()(XkbDescRec* xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};
using KeyboardOwned = std::unique_ptr<XkbDescRec, FreeKeyboard>;

// A generic event's data, fetched from the server and freed when the event has been read.
class EventData {
 public:
  EventData(Display* display, XGenericEventCookie& cookie)
      : display_(display), cookie_(XGetEventData(display, &cookie) ? &cookie : nullptr) {}
  EventData(const EventData&) = delete;
  EventData& operator=(const EventData&) = delete;
  ~EventData() {
    if (cookie_) XFreeEventData(display_, cookie_);
  }
  explicit operator bool() const { return cookie_ != nullptr; }

 private:
  Display* display_;
  XGenericEventCookie* cookie_;
};

// An XKB key name, which fills its four bytes without a terminating zero.
std::string key_name(const char (&name)[XkbKeyNameLength]) { return {name, ::strnlen(name, XkbKeyNameLength)}; }

class X11Input : public macos::SystemInput {
 public:
  X11Input() = default;
  X11Input(const X11Input&) = delete;
  X11Input& operator=(const X11Input&) = delete;
  ~X11Input() override {
    if (watch_) g_source_remove(watch_);
  }

  bool open() override {
    display_.reset(XOpenDisplay(nullptr));
    if (!display_) return false;
    int event = 0;
    int error = 0;
    // From version 2.1 on, raw events keep coming while another client holds a grab (as
    // a page does between a button's press and release).
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display_.get(), "XInputExtension", &opcode_, &event, &error) ||
        XIQueryVersion(display_.get(), &major, &minor) != Success || major < 2)
      return false;
    // Raw events on the root window reach us whichever window has the focus.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display_.get(), DefaultRootWindow(display_.get()), &mask, 1);
    // Keys are known by their place, from the keyboard description's key names; a new
    // layout or keyboard sends one of these, and the names are read again.
    int xkb_opcode = 0;
    int xkb_error = 0;
    int xkb_major = XkbMajorVersion;
    int xkb_minor = XkbMinorVersion;
    if (!XkbQueryExtension(display_.get(), &xkb_opcode, &xkb_event_, &xkb_error, &xkb_major, &xkb_minor)) return false;
    constexpr unsigned long kChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbNamesNotifyMask;
    XkbSelectEvents(display_.get(), XkbUseCoreKbd, kChanges, kChanges);
    if (!read_key_names()) return false;
    XFlush(display_.get());
    return true;
  }

  void attach(std::function<void(const macos::InputEvent&)> deliver) override {
    deliver_ = std::move(deliver);
    // Ahead of GDK's own event source (GDK_PRIORITY_EVENTS, the default): a key the focused
    // page gets as well reaches the program before the engine starts handling it.
    watch_ = g_unix_fd_add_full(G_PRIORITY_HIGH, ConnectionNumber(display_.get()), G_IO_IN, &X11Input::readable, this,
                                nullptr);
    drain();
  }

 private:
  static gboolean readable(gint, GIOCondition, gpointer self) {
    static_cast<X11Input*>(self)->drain();
    return G_SOURCE_CONTINUE;
  }

  void drain() {
    while (XPending(display_.get()) > 0) {
      XEvent event;
      XNextEvent(display_.get(), &event);
      if (event.type == xkb_event_) {
        const int change = reinterpret_cast<const XkbEvent&>(event).any.xkb_type;
        if (change == XkbNewKeyboardNotify || change == XkbMapNotify || change == XkbNamesNotify) read_key_names();
        continue;
      }
      auto& cookie = event.xcookie;
      if (cookie.type != GenericEvent || cookie.extension != opcode_) continue;
      const EventData data(display_.get(), cookie);
      if (!data) continue;
      const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
      switch (cookie.evtype) {
        case XI_RawKeyPress: hand_on(keys_.key(true, raw->detail, raw->flags & XIKeyRepeat)); break;
        case XI_RawKeyRelease: hand_on(keys_.key(false, raw->detail, false)); break;
        case XI_RawButtonPress: hand_on(keys_.button(true, raw->detail)); break;
        case XI_RawButtonRelease: hand_on(keys_.button(false, raw->detail)); break;
        default: break;
      }
    }
  }

  void hand_on(const std::optional<macos::InputEvent>& event) {
    if (event) deliver_(*event);
  }

  bool read_key_names() {
    const KeyboardOwned owned(XkbGetMap(display_.get(), 0, XkbUseCoreKbd));
    XkbDescPtr xkb = owned.get();
    if (!xkb) return false;
    const bool read = XkbGetNames(display_.get(), XkbKeyNamesMask | XkbKeyAliasesMask, xkb) == Success && xkb->names &&
                      xkb->names->keys;
    if (read) {
      KeyNames names;
      names.by_keycode.resize(static_cast<std::size_t>(xkb->max_key_code) + 1);
      for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode)
        names.by_keycode[static_cast<std::size_t>(keycode)] = key_name(xkb->names->keys[keycode].name);
      for (int i = 0; xkb->names->key_aliases && i < xkb->names->num_key_aliases; ++i)
        names.aliases.emplace_back(key_name(xkb->names->key_aliases[i].alias),
                                   key_name(xkb->names->key_aliases[i].real));
      keys_.set_key_names(names);
    }
    return read;
  }

  XDisplayOwned display_;  // closed after the watch is removed
  int opcode_ = 0;
  guint watch_ = 0;
  int xkb_event_ = -1;
  std::function<void(const macos::InputEvent&)> deliver_;
  KeyTranslator keys_;
};

}  // namespace

std::unique_ptr<macos::SystemInput> make_x11_input() { return std::make_unique<X11Input>(); }

}  // namespace platform::gtk
