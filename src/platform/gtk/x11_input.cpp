#include "platform/gtk/x11_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <glib-unix.h>

#include <optional>
#include <set>

namespace platform::gtk {

namespace {

// Keys by their keysym on the first level of the first group, and the Mac virtual key
// codes that stand for them; keys without a row are not handed on.
struct KeyRow {
  KeySym sym;
  std::int64_t code;
};
constexpr KeyRow kKeys[] = {
    {XK_a, 0},          {XK_b, 11},          {XK_c, 8},           {XK_d, 2},          {XK_e, 14},
    {XK_f, 3},          {XK_g, 5},           {XK_h, 4},           {XK_i, 34},         {XK_j, 38},
    {XK_k, 40},         {XK_l, 37},          {XK_m, 46},          {XK_n, 45},         {XK_o, 31},
    {XK_p, 35},         {XK_q, 12},          {XK_r, 15},          {XK_s, 1},          {XK_t, 17},
    {XK_u, 32},         {XK_v, 9},           {XK_w, 13},          {XK_x, 7},          {XK_y, 16},
    {XK_z, 6},          {XK_0, 29},          {XK_1, 18},          {XK_2, 19},         {XK_3, 20},
    {XK_4, 21},         {XK_5, 23},          {XK_6, 22},          {XK_7, 26},         {XK_8, 28},
    {XK_9, 25},         {XK_apostrophe, 39}, {XK_comma, 43},      {XK_minus, 27},     {XK_period, 47},
    {XK_slash, 44},     {XK_semicolon, 41},  {XK_equal, 24},      {XK_bracketleft, 33}, {XK_backslash, 42},
    {XK_bracketright, 30}, {XK_grave, 50},   {XK_Tab, 48},        {XK_Escape, 53},    {XK_Return, 36},
    {XK_space, 49},     {XK_BackSpace, 51},  {XK_Delete, 117},    {XK_Up, 126},       {XK_Down, 125},
    {XK_Left, 123},     {XK_Right, 124},     {XK_F1, 122},        {XK_F2, 120},       {XK_F3, 99},
    {XK_F4, 118},       {XK_F5, 96},         {XK_F6, 97},         {XK_F7, 98},        {XK_F8, 100},
    {XK_F9, 101},       {XK_F10, 109},       {XK_F11, 103},       {XK_F12, 111},
};

// Modifier keys become flags-changed events, as the Mac reports them.
struct ModifierRow {
  KeySym sym;
  std::int64_t code;
  std::uint64_t flag;
};
constexpr ModifierRow kModifiers[] = {
    {XK_Shift_L, 56, macos::kFlagMaskShift},       {XK_Shift_R, 60, macos::kFlagMaskShift},
    {XK_Control_L, 59, macos::kFlagMaskControl},   {XK_Control_R, 62, macos::kFlagMaskControl},
    {XK_Alt_L, 58, macos::kFlagMaskAlternate},     {XK_Alt_R, 61, macos::kFlagMaskAlternate},
    {XK_ISO_Level3_Shift, 61, macos::kFlagMaskAlternate},
    {XK_Super_L, 55, macos::kFlagMaskCommand},     {XK_Super_R, 54, macos::kFlagMaskCommand},
    {XK_Meta_L, 55, macos::kFlagMaskCommand},      {XK_Meta_R, 54, macos::kFlagMaskCommand},
};
constexpr std::int64_t kCapsLockCode = 57;

// X's middle, back and forward buttons as the Mac numbers them; the others (left, right,
// wheel) are no push-to-talk control.
std::optional<std::int64_t> mac_button(int x_button) {
  switch (x_button) {
    case 2: return 2;
    case 8: return 3;
    case 9: return 4;
    default: return std::nullopt;
  }
}

class X11Input : public macos::SystemInput {
 public:
  X11Input() = default;
  X11Input(const X11Input&) = delete;
  X11Input& operator=(const X11Input&) = delete;
  ~X11Input() override {
    if (watch_) g_source_remove(watch_);
    if (display_) XCloseDisplay(display_);
  }

  bool open() override {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    int event = 0;
    int error = 0;
    // From version 2.1 on, raw events keep coming while another client holds a grab (as
    // a page does between a button's press and release).
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error) ||
        XIQueryVersion(display_, &major, &minor) != Success || major < 2)
      return false;
    // Raw events on the root window reach us whichever window has the focus.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XFlush(display_);
    return true;
  }

  void attach(std::function<void(const macos::InputEvent&)> deliver) override {
    deliver_ = std::move(deliver);
    watch_ = g_unix_fd_add(ConnectionNumber(display_), G_IO_IN, &X11Input::readable, this);
    drain();
  }

 private:
  static gboolean readable(gint, GIOCondition, gpointer self) {
    static_cast<X11Input*>(self)->drain();
    return G_SOURCE_CONTINUE;
  }

  void drain() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      auto& cookie = event.xcookie;
      if (cookie.type != GenericEvent || cookie.extension != opcode_ || !XGetEventData(display_, &cookie)) continue;
      const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
      switch (cookie.evtype) {
        case XI_RawKeyPress: key(true, raw->detail); break;
        case XI_RawKeyRelease: key(false, raw->detail); break;
        case XI_RawButtonPress: button(true, raw->detail); break;
        case XI_RawButtonRelease: button(false, raw->detail); break;
        default: break;
      }
      XFreeEventData(display_, &cookie);
    }
  }

  std::uint64_t flags() const {
    std::uint64_t flags = caps_lock_ ? macos::kFlagMaskAlphaShift : 0;
    for (const auto& row : kModifiers)
      if (modifiers_down_.count(row.sym)) flags |= row.flag;
    return flags;
  }

  void key(bool down, int keycode) {
    const KeySym sym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, 0);
    if (sym == XK_Caps_Lock) {
      // The Mac reports the lock's change, once per press.
      if (!down) return;
      caps_lock_ = !caps_lock_;
      deliver_({macos::kEventFlagsChanged, kCapsLockCode, 0, 0, flags()});
      return;
    }
    for (const auto& row : kModifiers) {
      if (row.sym != sym) continue;
      const bool changed = down ? modifiers_down_.insert(sym).second : modifiers_down_.erase(sym) > 0;
      if (changed) deliver_({macos::kEventFlagsChanged, row.code, 0, 0, flags()});
      return;
    }
    for (const auto& row : kKeys) {
      if (row.sym != sym) continue;
      // A down of a key that is down already is the key repeating.
      const bool repeat = down ? !keys_down_.insert(keycode).second : (keys_down_.erase(keycode), false);
      deliver_({down ? macos::kEventKeyDown : macos::kEventKeyUp, row.code, repeat ? 1 : 0, 0, flags()});
      return;
    }
  }

  void button(bool down, int x_button) {
    if (auto mac = mac_button(x_button))
      deliver_({down ? macos::kEventOtherMouseDown : macos::kEventOtherMouseUp, 0, 0, *mac, flags()});
  }

  Display* display_ = nullptr;
  int opcode_ = 0;
  guint watch_ = 0;
  std::function<void(const macos::InputEvent&)> deliver_;
  std::set<int> keys_down_;
  std::set<KeySym> modifiers_down_;
  bool caps_lock_ = false;
};

}  // namespace

std::unique_ptr<macos::SystemInput> make_x11_input() { return std::make_unique<X11Input>(); }

}  // namespace platform::gtk
