// HUDs and overlays over a game that holds the focus in full screen, under real window
// managers, read back from the X server: the stacking of the root's children, the pixels on
// screen, the active window and the keyboard's holder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "e2e_support.h"
#include "shell_fixture.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;
using e2e::eventually;
using e2e::Json;

namespace {

struct Manager {
  const char* name;
  std::vector<std::string> argv;
  bool needs_bus;  // reads its settings over a D-Bus session
};

const Manager kManagers[] = {
    {"openbox", {"/usr/bin/openbox"}, false},
    {"xfwm4", {"/usr/bin/xfwm4", "--compositor=off"}, true},
    {"fluxbox", {"/usr/bin/fluxbox"}, false},
    {"icewm", {"/usr/bin/icewm"}, false},
};
const Manager kNoManager{"none", {}, false};

struct Case {
  const Manager* manager;
  // The stand-in game's mode: "fullscreen", "maximized", or "unmanaged" (full screen without
  // a window manager, raising itself when clicked).
  const char* game;
  bool managed() const { return std::string_view(game) != "unmanaged"; }
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.manager->name << ", " << c.game << " game"; }

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.manager->name) + "_" + info.param.game;
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const auto& m : kManagers)
    for (const char* game : {"fullscreen", "maximized", "unmanaged"}) cases.push_back({&m, game});
  return cases;
}

// The windows a page opens, each painting one colour (tests/e2e/site/mdt/).
struct Shown {
  const char* command;
  const char* title;
  unsigned long colour;
};
const Shown kHuds[] = {
    {"ensure_gps_hud_overlay", "Corvelind GPS", 0xff0000},
    {"ensure_signal_hud_overlay", "Corvelind Signal", 0x00ff00},
    {"ensure_dispatch_hud_overlay", "Corvelind Dispatch", 0xffff00},
    {"ensure_bodycam_hud_overlay", "Corvelind Bodycam", 0xff00ff},
    {"ensure_radio_presence_hud_overlay", "Corvelind Radio", 0x00ffff},
};
const Shown kPhone{"toggle_phone_overlay", "Corvelind Phone", 0xff8000};
// The overlays a page may open (each toggled), the two centred ones among them.
const Shown kOverlays[] = {
    {"toggle_mdt_device_overlay", "Tessor MDT", 0x80ff00},
    {"toggle_mini_mdt_overlay", "Corvelind Overlay", 0x0080ff},
    {"toggle_radio_overlay", "Corvelind Radio Overlay", 0xff0080},
    kPhone,
};
constexpr unsigned long kGameColour = 0x0000ff;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// This test's own connection to its X server.
class XView {
 public:
  explicit XView(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go
  }
  ~XView() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }
  Window root() const { return DefaultRootWindow(d_); }

  std::string name(Window w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d_, w, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type, &format, &n, &after,
                           &data) == Success && data)
      out.assign(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    if (out.empty()) {
      char* legacy = nullptr;
      if (XFetchName(d_, w, &legacy) && legacy) {
        out = legacy;
        XFree(legacy);
      }
    }
    return out;
  }

  std::vector<Window> children(Window w) {
    Window r, p, *c = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(d_, w, &r, &p, &c, &n)) out.assign(c, c + n);
    if (c) XFree(c);
    return out;
  }

  bool viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
  }

  // The viewable window titled so, found under the root's children (frames included).
  Window find(const std::string& title, Window under = None, int depth = 0) {
    if (under == None) under = root();
    for (Window w : children(under)) {
      // Viewable: not the hidden group leader GTK gives the same name.
      if (name(w) == title && viewable(w)) return w;
      if (depth < 3)
        if (Window found = find(title, w, depth + 1)) return found;
    }
    return None;
  }

  // The root's child that holds w.
  Window top_of(Window w) {
    while (w != None && w != PointerRoot) {
      Window r, p, *c = nullptr;
      unsigned n = 0;
      if (!XQueryTree(d_, w, &r, &p, &c, &n)) return None;
      if (c) XFree(c);
      if (p == r) return w;
      w = p;
    }
    return None;
  }

  Rect rect(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d_, w, &a)) return {};
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d_, w, root(), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }

  Window focus() {
    Window f = None;
    int revert;
    XGetInputFocus(d_, &f, &revert);
    return f;
  }

  Window active() {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    Window out = None;
    if (XGetWindowProperty(d_, root(), atom("_NET_ACTIVE_WINDOW"), 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                           &data) == Success && data && n == 1)
      out = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return out;
  }

  bool has(Window w, const char* property) {
    int n = 0;
    Atom* atoms = XListProperties(d_, w, &n);
    bool found = false;
    for (int i = 0; i < n && !found; ++i) found = atoms[i] == atom(property);
    if (atoms) XFree(atoms);
    return found;
  }

  // Of the pixels of r that lie outside every rect in `over`, how many are not `colour`,
  // and how many there are.
  std::pair<long, long> off_colour(const Rect& r, const std::vector<Rect>& over, unsigned long colour) {
    XImage* image = XGetImage(d_, root(), r.x, r.y, unsigned(r.width), unsigned(r.height), AllPlanes, ZPixmap);
    if (!image) return {-1, 0};
    long wrong = 0, counted = 0;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        bool hidden = false;
        for (const auto& o : over) hidden = hidden || o.contains(r.x + x, r.y + y);
        if (hidden) continue;
        ++counted;
        if ((XGetPixel(image, x, y) & 0xffffff) != colour) ++wrong;
      }
    XDestroyImage(image);
    return {wrong, counted};
  }

  // An activation request for w, as a program or a task bar sends it.
  void request_activation(Window w, long source, Time time) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = source;
    e.xclient.data.l[1] = long(time);
    XSendEvent(d_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d_);
  }

  Atom atom(const char* name) { return XInternAtom(d_, name, False); }
  void sync() { XSync(d_, False); }
  // As another program may do, past any window manager.
  void give_keyboard_to(Window w) {
    XSetInputFocus(d_, w, RevertToPointerRoot, CurrentTime);
    XSync(d_, False);
  }
  // As another program, or a window manager, may do to a window not its own.
  void destroy(Window w) {
    XDestroyWindow(d_, w);
    XSync(d_, False);
  }
  void unmap(Window w) {
    XUnmapWindow(d_, w);
    XSync(d_, False);
  }
  // Made a window for managers to manage, hidden and below the others.
  void restyle(Window w) {
    XSetWindowAttributes a{};
    a.override_redirect = False;
    XChangeWindowAttributes(d_, w, CWOverrideRedirect, &a);
    Atom states[] = {atom("_NET_WM_STATE_HIDDEN"), atom("_NET_WM_STATE_BELOW")};
    XChangeProperty(d_, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states),
                    2);
    XUnmapWindow(d_, w);
    XSync(d_, False);
  }
  // Moved into a small window of this connection's own.
  void reparent_into_own(Window w) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    Window own = XCreateWindow(d_, root(), 0, 0, 40, 40, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect, &a);
    XMapWindow(d_, own);
    XReparentWindow(d_, w, own, 0, 0);
    XSync(d_, False);
  }

 private:
  Display* d_;
};

struct OverTheGame : e2e::ShellOnItsOwnDisplay, ::testing::WithParamInterface<Case> {
  OverTheGame() : ShellOnItsOwnDisplay(1920, 1080) {}

  void SetUp() override {
    ShellOnItsOwnDisplay::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const Manager& m = *GetParam().manager;
    if (!m.argv.empty()) {
      ASSERT_EQ(::access(m.argv[0].c_str(), X_OK), 0) << m.argv[0] << " is missing (scripts/bootstrap.sh --test installs it)";
    }
    ASSERT_EQ(::access("/usr/bin/xdotool", X_OK), 0) << "xdotool is missing";
    xv = std::make_unique<XView>(display);
    ASSERT_TRUE(xv->ok());

    std::map<std::string, std::string> env{{"DISPLAY", display}, {"HOME", dir.path.string()}};
    if (m.argv.empty()) {
      start_shell_and_game(env);
      return;
    }
    if (m.needs_bus) {
      std::string address = "unix:path=" + (dir.path / "bus").string();
      bus = std::make_unique<e2e::Child>(
          std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address}, env,
          dir.path / "bus.log");
      eventually([&] { return std::filesystem::exists(dir.path / "bus"); });
      env["DBUS_SESSION_BUS_ADDRESS"] = address;
    }
    manager = std::make_unique<e2e::Child>(m.argv, env, dir.path / "wm.log");
    ASSERT_TRUE(eventually([&] { return xv->has(xv->root(), "_NET_SUPPORTING_WM_CHECK"); }))
        << m.name << " did not start:\n" << e2e::read_file(dir.path / "wm.log");
    start_shell_and_game(env);
  }

  void start_shell_and_game(const std::map<std::string, std::string>& env) {
    site.substitute("%NAVIGATE%", "steps");
    launch();
    ASSERT_TRUE(site.wait_for_report("main")) << log();

    game = std::make_unique<e2e::Child>(std::vector<std::string>{CORVELIND_STAND_IN_GAME, GetParam().game}, env,
                                        dir.path / "game.log");
    ASSERT_TRUE(eventually([&] { return (game_window = xv->find("Stand-in Game")) != None; }));
    // The manager has made it full screen (or maximized) and given it the keyboard.
    ASSERT_TRUE(eventually([&] { return game_holds_focus() && xv->rect(game_window).height >= 1000; }))
        << state();
  }


  // No manager counts an unmanaged game active.
  bool game_holds_focus() {
    return (!GetParam().managed() || xv->active() == game_window) &&
           xv->top_of(xv->focus()) == xv->top_of(game_window);
  }

  // One command called by the main page, each step named anew; its answer as the page received it.
  Json step(const std::string& key) { return ShellOnItsOwnDisplay::step(key + " " + std::to_string(++steps), key); }

  // Whether each window lies over the game in the root's stacking, and shows its colour in
  // every pixel that no other of them covers.
  std::string not_over_game(const std::vector<Shown>& shown) {
    xv->sync();
    std::vector<Window> stack = xv->children(xv->root());
    auto place = [&](Window w) { return std::find(stack.begin(), stack.end(), xv->top_of(w)) - stack.begin(); };
    auto game_place = place(game_window);
    std::ostringstream out;
    for (const auto& s : shown) {
      Window w = xv->find(s.title);
      if (!w) {
        out << s.title << " is not on screen; ";
        continue;
      }
      if (place(w) < game_place) out << s.title << " is beneath the game; ";
      std::vector<Rect> over;  // the shown windows above this one
      for (const auto& other : shown)
        if (Window o = xv->find(other.title); o && place(o) > place(w)) over.push_back(xv->rect(o));
      auto [wrong, counted] = xv->off_colour(xv->rect(w), over, s.colour);
      // One wholly under the others shows nothing of its own.
      if (wrong != 0 || (counted == 0 && over.empty())) out << s.title << ": " << wrong << " of " << counted << " pixels not its colour; ";
    }
    return out.str();
  }

  std::string state() {
    std::ostringstream out;
    out << "active " << std::hex << xv->active() << ", focus " << xv->focus() << ", game " << game_window
        << "\nstack (bottom to top):";
    for (Window w : xv->children(xv->root()))
      if (xv->viewable(w)) out << " " << w << "'" << xv->name(w) << "'";
    return out.str() + "\n" + log();
  }

  void expect_over_game(const std::vector<Shown>& shown, const char* when) {
    std::string fault;
    EXPECT_TRUE(eventually([&] { return (fault = not_over_game(shown)).empty(); })) << when << ": " << fault << state();
  }

  void click(int x, int y) {
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    xdotool({"click", "1"});
  }
  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    e2e::Child tool(args, {{"DISPLAY", display}}, dir.path / "xdotool.log");
    ASSERT_EQ(tool.wait(e2e::kBound), 0) << e2e::read_file(dir.path / "xdotool.log");
  }

  std::unique_ptr<XView> xv;
  std::unique_ptr<e2e::Child> bus, manager, game;
  Window game_window = None;
  int steps = 0;
};

const Json kTrue = {{"ok", true}, {"value", true}};
const Json kFalse = {{"ok", true}, {"value", false}};

TEST_P(OverTheGame, HudsAndOverlaysStayOverItAndOnlyTheOverlaysTakeTheKeyboard) {
  // The game is where no HUD or overlay is, in the middle of the screen's left half.
  const int game_x = 600, game_y = 540;
  std::vector<Shown> huds;
  for (const auto& hud : kHuds) {
    ASSERT_EQ(step(hud.command), kTrue) << hud.command;
    huds.push_back(hud);
    expect_over_game(huds, hud.command);
    EXPECT_TRUE(game_holds_focus()) << hud.command << " took the keyboard: " << state();
  }

  click(game_x, game_y);
  expect_over_game(huds, "after a click on the game");
  EXPECT_TRUE(eventually([&] { return game_holds_focus(); })) << state();
  if (GetParam().managed()) {
    xdotool({"windowactivate", std::to_string(game_window)});
    expect_over_game(huds, "after the game was activated");
  }
  // They stay so while the game has the keyboard.
  EXPECT_TRUE(e2e::holds_for(1s, [&] { return shell->running(); })) << log();
  EXPECT_EQ(not_over_game(huds), "") << state();

  // The dispatch HUD takes clicks until its first re-show, and the keyboard never.
  Rect dispatch = xv->rect(xv->find("Corvelind Dispatch"));
  click(dispatch.x + dispatch.width / 2, dispatch.y + dispatch.height / 2);
  ASSERT_TRUE(site.wait_for_report([](const Json& r) {
    return r.value("kind", "") == "page-click" && r.value("page", "") == "dispatch-hud";
  }));
  EXPECT_TRUE(e2e::holds_for(500ms, [&] { return shell->running(); })) << log();
  EXPECT_TRUE(game_holds_focus()) << "the clicked HUD took the keyboard: " << state();

  // Re-shown, visible or hidden before, a HUD is over the game again and leaves it the keyboard.
  EXPECT_EQ(step("ensure_dispatch_hud_overlay"), kFalse);
  ASSERT_EQ(step("hide_signal_hud_overlay")["ok"], true);
  EXPECT_TRUE(eventually([&] { return xv->find("Corvelind Signal") == None; })) << state();
  EXPECT_EQ(step("ensure_signal_hud_overlay"), kFalse);
  expect_over_game(huds, "after two HUDs were shown again");
  EXPECT_TRUE(e2e::holds_for(500ms, [&] { return shell->running(); })) << log();
  EXPECT_TRUE(game_holds_focus()) << "a re-shown HUD took the keyboard: " << state();

  // Opened without the focus, the phone leaves the game the keyboard, takes it from a click
  // into its field, and what is typed then reaches its page.
  ASSERT_EQ(step("ensure_phone_overlay"), kTrue);
  std::vector<Shown> all = huds;
  all.push_back(kPhone);
  expect_over_game(all, "with the phone opened without the focus");
  EXPECT_TRUE(e2e::holds_for(500ms, [&] { return shell->running(); })) << log();
  EXPECT_TRUE(game_holds_focus()) << "the phone opened without the focus took the keyboard: " << state();
  Window phone = xv->find(kPhone.title);
  Rect at = xv->rect(phone);
  // Off the middle, where the clicks below go: xdotool waits for a move to where the pointer is.
  xdotool({"mousemove", "--sync", std::to_string(at.x + at.width / 2), std::to_string(at.y + at.height / 3)});
  ASSERT_TRUE(site.wait_for_report([](const Json& r) {
    return r.value("kind", "") == "pointed" && r.value("page", "") == "phone-overlay";
  })) << "the phone's page saw no pointer over its field: " << state();
  xdotool({"click", "1"});
  EXPECT_TRUE(eventually([&] { return xv->focus() == phone; }))
      << "a click into its field gave the phone no keyboard: " << state();
  ASSERT_TRUE(site.wait_for_report([](const Json& r) {
    return r.value("kind", "") == "field-focused" && r.value("page", "") == "phone-overlay";
  })) << "the click did not focus the phone's field: " << state();
  xdotool({"type", "--delay", "50", "ring"});
  EXPECT_TRUE(site.wait_for_report([](const Json& r) {
    return r.value("kind", "") == "typed" && r.value("page", "") == "phone-overlay" && r.value("value", "") == "ring";
  })) << "the typing did not reach the phone's page: " << state();
  ASSERT_EQ(step("hide_phone_overlay")["ok"], true);
  EXPECT_TRUE(eventually([&] { return xv->find(kPhone.title) == None && game_holds_focus(); })) << state();

  // Shown with the focus, the phone takes the keyboard, loses it to a click on the game, and
  // gets it again from a click into it.
  ASSERT_EQ(step(kPhone.command), kTrue);
  expect_over_game(all, "with the phone open");
  phone = xv->find(kPhone.title);
  EXPECT_TRUE(eventually([&] { return xv->focus() == phone; })) << "the phone has no keyboard: " << state();
  at = xv->rect(phone);
  if (GetParam().managed()) {
    xdotool({"windowactivate", std::to_string(game_window)});
    EXPECT_TRUE(eventually([&] { return game_holds_focus(); })) << "activated, the game has no keyboard: " << state();
    expect_over_game(all, "after the game was activated, the phone open");
    click(at.x + at.width / 2, at.y + at.height / 2);
    EXPECT_TRUE(eventually([&] { return xv->focus() == phone; })) << state();
  }
  click(game_x, game_y);
  EXPECT_TRUE(eventually([&] { return game_holds_focus(); })) << state();
  expect_over_game(all, "after a click on the game, the phone open");
  click(at.x + at.width / 2, at.y + at.height / 2);
  EXPECT_TRUE(eventually([&] { return xv->focus() == phone; })) << "a click gave the phone no keyboard: " << state();
  xdotool({"key", "ctrl+a"});  // what was typed before goes
  xdotool({"type", "--delay", "50", "hello"});
  EXPECT_TRUE(site.wait_for_report([](const Json& r) {
    return r.value("kind", "") == "typed" && r.value("page", "") == "phone-overlay" && r.value("value", "") == "hello";
  })) << "the typing did not reach the phone's page: " << state();

  // A choice from its list, which opens in a window of the shell's own, leaves it the keyboard.
  std::vector<Window> before = xv->children(xv->root());
  click(at.x + 60, at.y + at.height - 15);
  Window list = None;
  ASSERT_TRUE(eventually([&] {
    for (Window w : xv->children(xv->root()))
      if (xv->viewable(w) && std::find(before.begin(), before.end(), w) == before.end()) list = w;
    return list != None;
  })) << "the phone's list did not open: " << state();
  Rect choices = xv->rect(list);
  click(choices.x + choices.width / 2, choices.y + choices.height * 3 / 4);
  ASSERT_TRUE(site.wait_for_report([](const Json& r) {
    return r.value("kind", "") == "chosen" && r.value("page", "") == "phone-overlay" && r.value("value", "") != "one";
  })) << "no choice reached the phone's page: " << state();
  EXPECT_TRUE(e2e::holds_for(500ms, [&] { return shell->running(); })) << log();
  EXPECT_EQ(xv->focus(), phone) << "a choice from the phone's list took its keyboard: " << state();

  // A program that activates itself on its own, as a game may, leaves the phone the keyboard.
  // A manager that acts on such a request focuses a window it manages itself.
  if (!GetParam().managed()) {
    constexpr long kFromApplication = 1;
    xv->request_activation(game_window, kFromApplication, CurrentTime);
    EXPECT_TRUE(e2e::holds_for(500ms, [&] { return shell->running(); })) << log();
    EXPECT_EQ(xv->focus(), phone) << "the game's own activation took the phone's keyboard: " << state();
  }

  // A page's drag moves it, though no window manager moves it.
  const int from_x = at.x + at.width / 2, from_y = at.y + 40;
  xdotool({"mousemove", "--sync", std::to_string(from_x), std::to_string(from_y)});
  xdotool({"mousedown", "2"});
  EXPECT_TRUE(site.wait_for_report("dragging")) << log();
  xdotool({"mousemove", "--sync", std::to_string(from_x + 100), std::to_string(from_y + 50)});
  xdotool({"mouseup", "2"});
  EXPECT_TRUE(eventually([&] {
    Rect now = xv->rect(phone);
    return now.x == at.x + 100 && now.y == at.y + 50;
  })) << "the phone is at " << xv->rect(phone).x << "," << xv->rect(phone).y << ", not moved from " << at.x << ","
      << at.y << " by (100, 50)";

  // Hidden, it gives the keyboard back to the game.
  ASSERT_EQ(step(kPhone.command), kFalse);
  EXPECT_TRUE(eventually([&] { return game_holds_focus(); })) << state();
  expect_over_game(huds, "after the phone was hidden");

  // The MDT device overlay has the keyboard while it is open, and the game gets it back when
  // the toggle closes it.
  ASSERT_EQ(step("toggle_mdt_device_overlay"), kTrue);
  EXPECT_TRUE(eventually([&] { return xv->find("Tessor MDT") && xv->focus() == xv->find("Tessor MDT"); }))
      << "the device overlay has no keyboard: " << state();
  ASSERT_EQ(step("toggle_mdt_device_overlay"), kFalse);
  EXPECT_TRUE(eventually([&] { return game_holds_focus(); })) << state();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, OverTheGame, ::testing::ValuesIn(all_cases()), case_name);

struct DestroyedFromOutside : OverTheGame {};

TEST_P(DestroyedFromOutside, AnOnTopWindowThatHoldsTheKeyboardGoesAsClosedAndTheKeyboardGoesBack) {
  ASSERT_EQ(step(kPhone.command), kTrue);
  Window phone = None;
  ASSERT_TRUE(eventually([&] { return (phone = xv->find(kPhone.title)) != None && xv->focus() == phone; }))
      << "the phone has no keyboard: " << state();

  xv->destroy(phone);
  EXPECT_TRUE(eventually([&] { return game_holds_focus(); })) << "the keyboard did not go back: " << state();
  // The shell lives on, its main page's calls answered.
  ASSERT_TRUE(e2e::holds_for(1s, [&] { return shell->running(); })) << log();
  EXPECT_EQ(step("get_desktop_site_channel"), (Json{{"ok", true}, {"value", "production"}}));

  // Gone as a closed window is, the phone opens anew and takes the keyboard.
  ASSERT_EQ(step(kPhone.command), kTrue);
  EXPECT_TRUE(eventually([&] { return (phone = xv->find(kPhone.title)) != None && xv->focus() == phone; }))
      << "the phone opened again has no keyboard: " << state();
  ASSERT_EQ(step(kPhone.command), kFalse);
  EXPECT_TRUE(eventually([&] { return game_holds_focus(); })) << state();
  EXPECT_TRUE(shell->running()) << log();
}

TEST_P(DestroyedFromOutside, AnOnTopWindowThatLostTheKeyboardBeforeTakesNothingFromItsNewHolder) {
  Window main = xv->find("Corvelind MDT");
  ASSERT_NE(main, None) << state();
  ASSERT_EQ(step(kPhone.command), kTrue);
  Window phone = None;
  ASSERT_TRUE(eventually([&] { return (phone = xv->find(kPhone.title)) != None && xv->focus() == phone; }))
      << "the phone has no keyboard: " << state();

  // Another program moves the keyboard to the main window; then the phone is destroyed.
  xv->give_keyboard_to(main);
  ASSERT_TRUE(eventually([&] { return xv->top_of(xv->focus()) == xv->top_of(main); })) << state();
  EXPECT_TRUE(e2e::holds_for(500ms, [&] { return shell->running(); })) << log();
  xv->destroy(phone);
  ASSERT_TRUE(eventually([&] { return xv->find(kPhone.title) == None; })) << state();
  // Where the user types now, the keyboard stays, past the time the keyboard would go back.
  ASSERT_TRUE(e2e::holds_for(2s, [&] { return xv->top_of(xv->focus()) == xv->top_of(main); }))
      << "the main window lost the keyboard: " << state();
  EXPECT_TRUE(shell->running()) << log();
}

// What another program may do to a HUD, under each manager and none: each time the shell is
// asked for it, it is over the game again, and destroyed, it opens anew.
struct HudFromOutside : OverTheGame {
  void expect_shown_again(const char* after) {
    EXPECT_EQ(step("ensure_gps_hud_overlay"), kFalse) << after;
    expect_over_game({kHuds[0]}, after);
    Window hud = xv->find(kHuds[0].title);
    EXPECT_EQ(xv->top_of(hud), hud) << after << ": the HUD is not a child of the root: " << state();
    EXPECT_TRUE(game_holds_focus()) << after << ": " << state();
  }
};

TEST_P(HudFromOutside, IsShownAgainWhenAskedWhateverAnotherProgramDidToIt) {
  const Shown& gps = kHuds[0];
  ASSERT_EQ(step(gps.command), kTrue);
  expect_over_game({gps}, "opened");
  Window hidden = None;
  const std::pair<const char*, std::function<void(Window)>> deeds[] = {
      {"unmapped", [&](Window w) { xv->unmap(w); }},
      {"restyled for managers, hidden and below", [&](Window w) { xv->restyle(w); }},
      {"restyled while the shell had it hidden",
       [&](Window w) {
         ASSERT_EQ(step("hide_gps_hud_overlay")["ok"], true);
         ASSERT_TRUE(eventually([&] { return xv->find(gps.title) == None; })) << state();
         xv->restyle(hidden = w);
       }},
      {"moved into another program's window", [&](Window w) { xv->reparent_into_own(w); }},
  };
  for (const auto& [what, deed] : deeds) {
    Window hud = xv->find(gps.title);
    ASSERT_NE(hud, None) << what << ": " << state();
    deed(hud);
    expect_shown_again(what);
  }
  EXPECT_EQ(xv->find(gps.title), hidden) << "the same window throughout";

  // Destroyed, it goes as a closed window does, and the shell lives on.
  xv->destroy(xv->find(gps.title));
  EXPECT_TRUE(eventually([&] { return xv->find(gps.title) == None; })) << state();
  EXPECT_EQ(step("get_desktop_site_channel"), (Json{{"ok", true}, {"value", "production"}}));
  ASSERT_TRUE(shell->running()) << log();
  EXPECT_EQ(step(gps.command), kTrue) << "the destroyed HUD was not opened anew";
  expect_over_game({gps}, "opened anew");
  EXPECT_TRUE(shell->running()) << log();
}

// Destroyed while its page asks for it again and again: what the shell sent for the window
// before it heard (its size, place and input region) fails wherever the shell reads the
// answer, in the middle of its own queries too. It lives on, and the HUD opens anew.
TEST_P(HudFromOutside, DestroyedWhileThePageAsksForItAgainAndAgainItOpensAnew) {
  const Shown& gps = kHuds[0];
  ASSERT_EQ(step(gps.command), kTrue);
  for (int round = 0; round < 4; ++round) {
    Window hud = None;
    ASSERT_TRUE(eventually([&] { return (hud = xv->find(gps.title)) != None || !shell->running(); })) << state();
    ASSERT_TRUE(shell->running()) << "round " << round << ":\n" << log();
    site.queue_step({{"step", "burst"}, {"burst", gps.command}});
    // The page has taken the step: its calls are on their way.
    ASSERT_TRUE(eventually([&] { return site.steps_taken(); })) << log();
    xv->destroy(hud);
    ASSERT_TRUE(eventually([&] { return site.reports("burst").size() > std::size_t(round) || !shell->running(); }));
    ASSERT_TRUE(shell->running()) << "round " << round << ":\n" << log();
    // Shown, and opened anew once gone (at once, when it went before the first call).
    const Json answers = site.reports("burst")[std::size_t(round)]["answers"];
    std::set<std::string> seen(answers.begin(), answers.end());
    EXPECT_EQ(seen, (std::set<std::string>{kTrue.dump(), kFalse.dump()})) << "round " << round;
  }
  expect_over_game({gps}, "opened anew");
  EXPECT_TRUE(shell->running()) << log();
}

// Every overlay opened over another (and over a HUD) is drawn, whichever was opened first.
struct OverAnother : OverTheGame {};

TEST_P(OverAnother, EachOverlayOpenedWhileAnotherIsOpenShowsItsPage) {
  ASSERT_EQ(step(kHuds[0].command), kTrue);
  expect_over_game({kHuds[0]}, "the HUD beneath");
  for (const auto& first : kOverlays)
    for (const auto& second : kOverlays) {
      if (&first == &second) continue;
      const std::string pair = std::string(second.title) + " over " + first.title;
      ASSERT_EQ(step(first.command), kTrue) << pair;
      expect_over_game({kHuds[0], first}, pair.c_str());
      ASSERT_EQ(step(second.command), kTrue) << pair;
      expect_over_game({kHuds[0], first, second}, pair.c_str());
      ASSERT_EQ(step(second.command), kFalse) << pair;
      ASSERT_EQ(step(first.command), kFalse) << pair;
      EXPECT_TRUE(eventually([&] { return !xv->find(first.title) && !xv->find(second.title); })) << pair << state();
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, OverAnother,
                         ::testing::Values(Case{&kNoManager, "unmanaged"}, Case{&kManagers[0], "fullscreen"}),
                         case_name);

INSTANTIATE_TEST_SUITE_P(WindowManagers, HudFromOutside,
                         ::testing::Values(Case{&kNoManager, "unmanaged"}, Case{&kManagers[0], "fullscreen"},
                                           Case{&kManagers[1], "fullscreen"}, Case{&kManagers[2], "fullscreen"},
                                           Case{&kManagers[3], "fullscreen"}),
                         case_name);

INSTANTIATE_TEST_SUITE_P(WindowManagers, DestroyedFromOutside,
                         ::testing::Values(Case{&kManagers[0], "fullscreen"}, Case{&kManagers[0], "unmanaged"}),
                         case_name);

}  // namespace
