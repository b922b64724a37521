// The shell in a Wayland session, under real compositors run headless: sway and mutter, each
// with XWayland as a desktop session has it, and one without. What the compositor shows is
// read from its own capture (grim; mutter's screen cast through PipeWire), and the keys and
// clicks come through its own input (a virtual keyboard and pointer of the seat; mutter's
// remote desktop), so that they reach whichever window the compositor gave the keyboard.
#include <fcntl.h>
#include <signal.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "e2e_support.h"
#include "shell_fixture.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace std::chrono_literals;
using e2e::Json;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kKeyA = 30, kKeyGrave = 41;  // evdev codes
constexpr unsigned long kGameColour = 0x0000ff;

// The suite's wait, asked less often: what is asked here is often a capture of the screen.
template <class F>
bool eventually(F done) {
  return e2e::eventually(done, e2e::kBound, 100ms);
}

std::size_t count_of(const std::string& text, const std::string& line) {
  std::size_t n = 0;
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

struct Image {
  int width = 0, height = 0;
  std::string rgb;  // three bytes a pixel, rows top to bottom
  unsigned long at(int x, int y) const {
    auto p = reinterpret_cast<const unsigned char*>(rgb.data()) + (std::size_t(y) * width + x) * 3;
    return (static_cast<unsigned long>(p[0]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[2];
  }
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// How many of the rect's pixels are not the colour, and how many of the pixels just around
// it (those on screen) are: a window at its place shows its colour in the first and not
// in the second.
std::string placed(const Image& image, const Rect& r, unsigned long colour) {
  long inside = 0, around = 0, edge = 0;
  for (int y = r.y - 1; y <= r.y + r.height; ++y)
    for (int x = r.x - 1; x <= r.x + r.width; ++x) {
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      bool in = x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
      if (in) inside += image.at(x, y) != colour;
      else {
        ++edge;
        around += image.at(x, y) == colour;
      }
    }
  if (inside == 0 && around == 0) return "";
  std::ostringstream out;
  out << inside << " of its " << r.width * r.height << " pixels not its colour, " << around << " of the " << edge
      << " around it its colour";
  return out.str();
}

long pixels_of(const Image& image, unsigned long colour) {
  long n = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) n += image.at(x, y) == colour;
  return n;
}

// ---- the compositors ----

// A compositor of the test's own, with a keyboard and a pointer on its seat.
class Compositor {
 public:
  explicit Compositor(fs::path folder) : folder_(std::move(folder)) {}
  virtual ~Compositor() = default;
  // Empty once it runs, else why not.
  virtual std::string start(bool xwayland) = 0;
  virtual std::optional<Image> capture() = 0;
  // Empty once the compositor has taken the input, else why not.
  virtual std::string key(int code) = 0;
  virtual std::string click(int x, int y) = 0;
  virtual std::string move(int x, int y) = 0;
  // The titles of the windows it lists for a task bar.
  virtual std::vector<std::string> listed_windows() = 0;

  // What its clients are given: WAYLAND_DISPLAY, and with XWayland DISPLAY (and XAUTHORITY).
  std::map<std::string, std::string> client_env;
  std::string x_display() const {
    auto it = client_env.find("DISPLAY");
    return it == client_env.end() ? "" : it->second;
  }

 protected:
  fs::path folder_;
};

// A screen as a program wrote it to a file: a PPM (P6), or a raw RGB frame of the layout's size.
std::optional<Image> read_frame(const fs::path& file) {
  std::string data = e2e::read_file(file);
  Image image{kWidth, kHeight, {}};
  if (data.rfind("P6", 0) == 0) {
    std::istringstream head(data);
    std::string magic;
    int max = 0;
    head >> magic >> image.width >> image.height >> max;
    data.erase(0, std::size_t(head.tellg()) + 1);
  }
  if (image.width <= 0 || data.size() != std::size_t(image.width) * image.height * 3) return std::nullopt;
  image.rgb = std::move(data);
  return image;
}

// Asked to end, so that it takes down what it started (XWayland, its sockets and locks).
void end(std::unique_ptr<e2e::Child>& child) {
  if (child && child->running()) {
    ::kill(child->pid(), SIGTERM);
    (void)child->wait(10s);
  }
  child.reset();
}

std::string run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const fs::path& log) {
  e2e::Child tool(argv, env, log);
  auto status = tool.wait(e2e::kBound);
  if (status == 0) return "";
  return argv[0] + (status ? " ended with " + std::to_string(*status) : " did not end") + ": " + e2e::read_file(log);
}

// sway on its headless backend. It refuses to run as root, so it runs as nobody in a folder
// of nobody's; root's clients reach its sockets all the same.
class Sway : public Compositor {
 public:
  using Compositor::Compositor;
  ~Sway() override { end(sway_); }

  std::string start(bool xwayland) override {
    constexpr uid_t kNobody = 65534;
    fs::create_directories(folder_);
    ::chmod(folder_.parent_path().c_str(), 0711);
    if (::chown(folder_.c_str(), kNobody, kNobody) != 0) return "cannot give nobody the folder " + folder_.string();
    ::chmod(folder_.c_str(), 0700);
    // XWayland makes the X sockets' folder as its user if it is missing.
    if (fs::create_directories("/tmp/.X11-unix")) ::chmod("/tmp/.X11-unix", 01777);
    auto config = folder_ / "config";
    std::ofstream(config) << "xwayland " << (xwayland ? "enable" : "disable") << "\n"
                          << "output HEADLESS-1 resolution " << kWidth << "x" << kHeight << " position 0 0\n"
                          << "default_border none\n"
                          << "seat * hide_cursor 100\n"
                          // XWayland, run as nobody, lets only nobody's clients in until told otherwise.
                          << "exec sh -c '" << (xwayland ? "xhost +si:localuser:root >/dev/null; " : "")
                          << "printf \"%s %s\\n\" \"$WAYLAND_DISPLAY\" \"$DISPLAY\" > " << (folder_ / "displays")
                          << "'\n";
    sway_ = std::make_unique<e2e::Child>(
        // The change of user clears the signal that ends it with the test: kept, it is set again.
        std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 "--pdeathsig", "keep", "/usr/bin/sway", "-c", config.string()},
        std::map<std::string, std::string>{{"HOME", folder_.string()},
                                           {"XDG_RUNTIME_DIR", folder_.string()},
                                           {"WLR_BACKENDS", "headless"},
                                           {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                           {"WLR_RENDERER", "pixman"},
                                           {"PATH", "/usr/bin:/bin"},
                                           {"DISPLAY", ""},
                                           {"WAYLAND_DISPLAY", ""},
                                           {"DBUS_SESSION_BUS_ADDRESS", ""}},
        folder_.parent_path() / "sway.log");
    std::string wayland, x;
    if (!eventually([&] {
          std::istringstream(e2e::read_file(folder_ / "displays")) >> wayland >> x;
          return !wayland.empty();
        }))
      return "sway did not start: " + e2e::read_file(folder_.parent_path() / "sway.log");
    client_env["WAYLAND_DISPLAY"] = (folder_ / wayland).string();
    client_env["DISPLAY"] = x;
    return input_.start(folder_.parent_path(), client_env);
  }

  std::optional<Image> capture() override {
    auto file = folder_.parent_path() / "grim.ppm";
    if (!run({"/usr/bin/grim", "-t", "ppm", file.string()}, client_env, folder_.parent_path() / "grim.log").empty())
      return std::nullopt;
    return read_frame(file);
  }
  std::string key(int code) override { return input_.send("key " + std::to_string(code)); }
  // Its windows, Wayland's and XWayland's: what a task bar is told of.
  std::vector<std::string> listed_windows() override {
    auto env = client_env;
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) env["SWAYSOCK"] = entry.path().string();
    auto tree = folder_.parent_path() / "tree.json";
    e2e::Child tool({"/bin/sh", "-c", "exec /usr/bin/swaymsg -r -t get_tree > " + tree.string()}, env,
                    folder_.parent_path() / "swaymsg.log");
    if (tool.wait(e2e::kBound) != 0) return {"(no tree: " + e2e::read_file(folder_.parent_path() / "swaymsg.log") + ")"};
    std::vector<std::string> names;
    std::function<void(const Json&)> walk = [&](const Json& node) {
      if (node.contains("pid") && node.value("name", Json()).is_string()) names.push_back(node["name"]);
      for (const char* children : {"nodes", "floating_nodes"})
        for (const auto& child : node.value(children, Json::array())) walk(child);
    };
    walk(Json::parse(e2e::read_file(tree), nullptr, false));
    return names;
  }
  std::string click(int x, int y) override {
    return input_.send("click " + std::to_string(x) + " " + std::to_string(y));
  }
  std::string move(int x, int y) override { return input_.send("move " + std::to_string(x) + " " + std::to_string(y)); }

 private:
  // The seat's keyboard and pointer, which take commands through a FIFO.
  struct Input {
    std::string start(const fs::path& folder, const std::map<std::string, std::string>& env) {
      auto fifo = folder / "input";
      log = folder / "input.log";
      ::mkfifo(fifo.c_str(), 0600);
      tool = std::make_unique<e2e::Child>(
          std::vector<std::string>{CORVELIND_VIRTUAL_INPUT, fifo.string(),
                                   std::to_string(kWidth) + "x" + std::to_string(kHeight)},
          env, log);
      if (!eventually([&] { return e2e::read_file(log).find("ready\n") != std::string::npos || !tool->running(); }) ||
          !tool->running())
        return "no virtual keyboard and pointer: " + e2e::read_file(log);
      // Opened once the tool reads it: an open for writing alone would wait for ever.
      eventually([&] { return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; });
      return fd < 0 ? "the virtual input's commands cannot be written" : "";
    }
    std::string send(const std::string& command) {
      std::string line = command + "\n";
      if (fd < 0 || ::write(fd, line.data(), line.size()) != ssize_t(line.size())) return "cannot send " + command;
      std::string done = "done " + std::to_string(++sent) + "\n";
      if (!eventually([&] { return e2e::read_file(log).find(done) != std::string::npos; }))
        return command + " was not taken: " + e2e::read_file(log);
      return "";
    }
    ~Input() {
      if (fd >= 0) ::close(fd);
    }
    std::unique_ptr<e2e::Child> tool;
    fs::path log;
    int fd = -1;
    int sent = 0;
  };

  std::unique_ptr<e2e::Child> sway_;
  Input input_;
};

// mutter headless with a virtual monitor, on a D-Bus session of its own with PipeWire: its
// remote desktop session gives the keyboard and pointer, and its screen cast of the monitor
// the frames, which a GStreamer pipeline writes to files as they come.
class Mutter : public Compositor {
 public:
  using Compositor::Compositor;
  ~Mutter() override {
    while (!daemons_.empty()) {
      end(daemons_.back());
      daemons_.pop_back();
    }
    if (bus_) g_object_unref(bus_);
    if (context_) g_main_context_unref(context_);
  }

  std::string start(bool xwayland) override {
    fs::create_directories(folder_);
    ::chmod(folder_.c_str(), 0700);
    const fs::path logs = folder_.parent_path();
    const std::string address = "unix:path=" + (folder_ / "bus").string();
    std::map<std::string, std::string> env{{"HOME", folder_.string()},
                                           {"XDG_RUNTIME_DIR", folder_.string()},
                                           {"DBUS_SESSION_BUS_ADDRESS", address},
                                           {"GSETTINGS_BACKEND", "memory"},
                                           {"DISPLAY", ""},
                                           {"WAYLAND_DISPLAY", ""}};
    daemons_.push_back(std::make_unique<e2e::Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address}, env,
        logs / "bus.log"));
    if (!eventually([&] { return fs::exists(folder_ / "bus"); })) return "no D-Bus session: " + e2e::read_file(logs / "bus.log");
    std::vector<std::string> argv{"/usr/bin/mutter", "--headless", "--wayland", "--virtual-monitor",
                                  std::to_string(kWidth) + "x" + std::to_string(kHeight)};
    if (!xwayland) argv.push_back("--no-x11");
    daemons_.push_back(std::make_unique<e2e::Child>(argv, env, logs / "mutter.log"));
    std::string wayland, x;
    auto said = [&](const std::string& before, const std::string& after) {
      std::string text = e2e::read_file(logs / "mutter.log");
      auto at = text.find(before);
      if (at == std::string::npos) return std::string();
      at += before.size();
      return text.substr(at, text.find_first_of(after, at) - at);
    };
    if (!eventually([&] {
          wayland = said("Using Wayland display name '", "'");
          x = said("Using public X11 display ", ",");
          return !wayland.empty() && (!xwayland || !x.empty());
        }))
      return "mutter did not start: " + e2e::read_file(logs / "mutter.log");
    client_env["WAYLAND_DISPLAY"] = (folder_ / wayland).string();
    if (xwayland) {
      client_env["DISPLAY"] = x;
      for (const auto& entry : fs::directory_iterator(folder_))
        if (entry.path().filename().string().rfind(".mutter-Xwaylandauth", 0) == 0)
          client_env["XAUTHORITY"] = entry.path().string();
    }
    daemons_.push_back(std::make_unique<e2e::Child>(std::vector<std::string>{"/usr/bin/pipewire"}, env, logs / "pipewire.log"));
    if (!eventually([&] { return fs::exists(folder_ / "pipewire-0"); }))
      return "no PipeWire: " + e2e::read_file(logs / "pipewire.log");
    daemons_.push_back(
        std::make_unique<e2e::Child>(std::vector<std::string>{"/usr/bin/wireplumber"}, env, logs / "wireplumber.log"));
    if (auto why = remote_desktop(address); !why.empty()) return why;
    // Each frame the cast gives (it gives one when the screen changes) to a file of its own; the
    // last few kept.
    frames_ = folder_ / "frames";
    fs::create_directories(frames_);
    daemons_.push_back(std::make_unique<e2e::Child>(
        std::vector<std::string>{"/usr/bin/gst-launch-1.0", "-q", "pipewiresrc", "path=" + std::to_string(node_),
                                 "!", "videoconvert", "!",
                                 "video/x-raw,format=RGB", "!", "multifilesink",
                                 "location=" + (frames_ / "%06d.rgb").string(), "max-files=3"},
        env, logs / "cast.log"));
    if (!eventually([&] { return capture().has_value(); })) return "no frame of the screen cast: " + e2e::read_file(logs / "cast.log");
    return "";
  }

  // The newest frame written whole.
  std::optional<Image> capture() override {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(frames_, ec)) files.push_back(entry.path());
    std::sort(files.rbegin(), files.rend());
    for (const auto& file : files)
      if (auto image = read_frame(file)) return image;
    return std::nullopt;
  }

  std::string key(int code) override {
    for (bool pressed : {true, false})
      if (auto why = session_call("NotifyKeyboardKeycode", g_variant_new("(ub)", guint(code), gboolean(pressed)));
          !why.empty())
        return why;
    return "";
  }
  // The X11 windows its window manager lists, as a task bar reads them.
  std::vector<std::string> listed_windows() override {
    std::vector<std::string> names;
    Display* d = XOpenDisplay(x_display().c_str());
    if (!d) return {"(no X connection)"};
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 1024, False,
                           XA_WINDOW, &type, &format, &n, &after, &data) == Success && data) {
      for (unsigned long i = 0; i < n; ++i) {
        char* name = nullptr;
        if (XFetchName(d, reinterpret_cast<Window*>(data)[i], &name) && name) {
          names.push_back(name);
          XFree(name);
        }
      }
    }
    if (data) XFree(data);
    XCloseDisplay(d);
    return names;
  }

  std::string move(int x, int y) override { return move_pointer(x, y); }
  std::string click(int x, int y) override {
    constexpr guint kLeftButton = 0x110;  // BTN_LEFT
    if (auto why = move_pointer(x, y); !why.empty()) return why;
    for (bool pressed : {true, false})
      if (auto why = session_call("NotifyPointerButton", g_variant_new("(ib)", gint(kLeftButton), gboolean(pressed)));
          !why.empty())
        return why;
    return "";
  }

 private:
  static constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
  static constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";

  // The reply, or nullptr with why.
  GVariant* call(const char* service, const std::string& path, const std::string& interface, const char* method,
                 GVariant* args, const char* reply, std::string& why) {
    GError* error = nullptr;
    GVariant* out = g_dbus_connection_call_sync(bus_, service, path.c_str(), interface.c_str(), method, args,
                                                reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NONE, 30000,
                                                nullptr, &error);
    if (!out) {
      why = std::string(method) + ": " + (error ? error->message : "no reply");
      if (error) g_error_free(error);
    }
    return out;
  }
  std::string move_pointer(int x, int y) {
    return session_call("NotifyPointerMotionAbsolute", g_variant_new("(sdd)", stream_.c_str(), double(x), double(y)));
  }
  std::string session_call(const char* method, GVariant* args) {
    std::string why;
    if (GVariant* out = call(kRemoteDesktop, session_, std::string(kRemoteDesktop) + ".Session", method, args, nullptr, why))
      g_variant_unref(out);
    return why;
  }
  std::string object_of(GVariant* reply) {
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string out = path;
    g_variant_unref(reply);
    return out;
  }

  // A remote desktop session with a screen cast of the monitor, which its pointer's places
  // are given in.
  std::string remote_desktop(const std::string& address) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_main_context_pop_thread_default(context_);
    if (!bus_) {
      std::string why = std::string("cannot reach mutter's bus: ") + (error ? error->message : "");
      if (error) g_error_free(error);
      return why;
    }
    std::string why;
    GVariant* made = nullptr;
    // mutter names its services a while after its display is up.
    eventually([&] {
      why.clear();
      return (made = call(kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop, "CreateSession", nullptr,
                          "(o)", why)) != nullptr;
    });
    if (!made) return "no remote desktop session: " + why;
    session_ = object_of(made);
    GVariant* id = call(kRemoteDesktop, session_, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", (std::string(kRemoteDesktop) + ".Session").c_str(), "SessionId"), "(v)", why);
    if (!id) return why;
    GVariant* value = nullptr;
    g_variant_get(id, "(v)", &value);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id", value);
    g_variant_unref(id);
    GVariant* cast = call(kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession",
                          g_variant_new("(a{sv})", &options), "(o)", why);
    if (!cast) return why;
    std::string cast_session = object_of(cast);
    GVariant* stream = call(kScreenCast, cast_session, std::string(kScreenCast) + ".Session", "RecordMonitor",
                            g_variant_new("(s@a{sv})", "Meta-0", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                            "(o)", why);
    if (!stream) return why;
    stream_ = object_of(stream);
    g_main_context_push_thread_default(context_);
    guint watch = g_dbus_connection_signal_subscribe(
        bus_, nullptr, (std::string(kScreenCast) + ".Stream").c_str(), "PipeWireStreamAdded", stream_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer self) {
          g_variant_get(parameters, "(u)", &static_cast<Mutter*>(self)->node_);
        },
        this, nullptr);
    g_main_context_pop_thread_default(context_);
    if (auto failed = session_call("Start", nullptr); !failed.empty()) return failed;
    eventually([&] {
      while (g_main_context_iteration(context_, FALSE)) {
      }
      return node_ != 0;
    });
    g_dbus_connection_signal_unsubscribe(bus_, watch);
    if (!node_) return "the screen cast gave no PipeWire stream";
    // The seat's pointer is made at its first move: a client started before then would not
    // see it until its next.
    return move_pointer(kWidth - 1, kHeight - 1);
  }

  std::vector<std::unique_ptr<e2e::Child>> daemons_;  // ended last to first
  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::string session_, stream_;
  guint node_ = 0;
  fs::path frames_;
};

std::unique_ptr<Compositor> make_compositor(const std::string& name, const fs::path& folder) {
  if (name == "sway") return std::make_unique<Sway>(folder / "sway");
  return std::make_unique<Mutter>(folder / "mutter");
}

// ---- the shell under them ----

// The windows a page opens, each painting one colour (tests/e2e/site/mdt/), and where their
// rules put them on a 1920x1080 screen.
struct Shown {
  const char* command;
  const char* title;
  unsigned long colour;
  Rect place;
};
const Shown kShown[] = {
    // Centred, 12 below the top edge.
    {"ensure_signal_hud_overlay", "Corvelind Signal", 0x00ff00, {720, 12, 480, 96}},
    // 14 from the left, above the GPS HUD's place.
    {"ensure_dispatch_hud_overlay", "Corvelind Dispatch", 0xffff00, {14, 608, 300, 216}},
    // Centred; opened without the focus.
    {"ensure_phone_overlay", "Corvelind Phone", 0xff8000, {785, 180, 350, 720}},
};
// Where the game is clicked: no window of the shell is there.
constexpr int kGameX = 400, kGameY = 960;

struct Case {
  const char* compositor;
  const char* game;  // the GDK backend of the stand-in game: "wayland" or "x11"
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.compositor << ", a " << c.game << " game"; }
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.compositor) + "_" + info.param.game + "_game";
}

// GTK's messages of its own misuse, which the shell's calls must never cause.
const char* const kToolkitComplaints[] = {"Gdk-CRITICAL", "Gtk-CRITICAL", "GLib-GObject-CRITICAL", "Gdk-WARNING",
                                          "Gtk-WARNING"};

struct InASession : e2e::ShellAndSite {
  // The shell ends before its session does.
  ~InASession() override { children.clear(); }

  // The compositor named, with XWayland or without.
  void start_session(const std::string& name, bool xwayland) {
    compositor = make_compositor(name, dir.path);
    auto why = compositor->start(xwayland);
    ASSERT_EQ(why, "") << name << " could not be started (scripts/bootstrap.sh --test installs it)";
  }

  // The session's own: its compositor's displays, and none other.
  std::map<std::string, std::string> shell_environment() override {
    auto env = ShellAndSite::shell_environment();
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    env["GDK_BACKEND"] = "";
    for (const auto& [k, v] : compositor->client_env) env[k] = v;
    return env;
  }

  // The shell as a session starts it, with its main page running the steps and reporting
  // push-to-talk.
  void start_shell(std::map<std::string, std::string> overrides = {}) {
    site.substitute("%NAVIGATE%", "steps");
    site.substitute("%PTT%", "yes");
    site.substitute("%PTT_KEYS%", "Backquote,Backquote,Backquote,Backquote");
    launch({.env = std::move(overrides)});
    ASSERT_TRUE(site.wait_for_report("main")) << log();
  }

  void expect_no_toolkit_complaint() {
    std::string text = log();
    for (const char* complaint : kToolkitComplaints) EXPECT_EQ(count_of(text, complaint), 0u) << complaint << ":\n" << text;
  }

  std::string screen_fault(const std::function<std::string(const Image&)>& check) {
    auto image = compositor->capture();
    return image ? check(*image) : "no capture";
  }
  void expect_on_screen(const std::function<std::string(const Image&)>& check, const std::string& when) {
    std::string fault;
    EXPECT_TRUE(eventually([&] { return (fault = screen_fault(check)).empty(); })) << when << ": " << fault;
  }

  // Where the viewable X11 window of this title lies on XWayland's screen.
  std::optional<Rect> x_window(const std::string& title) {
    Display* d = XOpenDisplay(compositor->x_display().c_str());
    if (!d) return std::nullopt;
    std::optional<Rect> found;
    std::function<void(Window, int)> look = [&](Window w, int depth) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
      for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(d, children[i], &name) && name && title == name && XGetWindowAttributes(d, children[i], &a) &&
            a.map_state == IsViewable) {
          int x = 0, y = 0;
          Window child = 0;
          XTranslateCoordinates(d, children[i], root, 0, 0, &x, &y, &child);
          found = Rect{x, y, a.width, a.height};
        }
        if (name) XFree(name);
        if (!found && depth < 3) look(children[i], depth + 1);
      }
      if (children) XFree(children);
    };
    look(DefaultRootWindow(d), 0);
    XCloseDisplay(d);
    return found;
  }

  std::size_t ptt_reports() { return site.reports("ptt").size(); }
  // The bound key, pressed again while none is seen: mutter gives XWayland the keyboard of a
  // window focused by a click a while after its X focus moved, and a key pressed meanwhile
  // reaches no X11 client.
  void expect_ptt_seen(const std::string& when) {
    std::size_t before = ptt_reports();
    std::string sent;
    const bool seen = eventually([&] {
      return !(sent = compositor->key(kKeyGrave)).empty() || site.wait_for_reports("ptt", before + 2, 3s);
    });
    ASSERT_EQ(sent, "");
    EXPECT_TRUE(seen) << "push-to-talk was not seen " << when << "; the shell said:\n" << log();
  }

  std::unique_ptr<Compositor> compositor;
};

struct OverAGameOnWayland : InASession, ::testing::WithParamInterface<Case> {
  std::string game_log() { return e2e::read_file(dir.path / "game.log"); }

  // The key reaches the game.
  void expect_game_keeps_keyboard(const std::string& when) {
    std::size_t before = count_of(game_log(), "key a\n");
    ASSERT_EQ(compositor->key(kKeyA), "");
    EXPECT_TRUE(eventually([&] { return count_of(game_log(), "key a\n") > before; }))
        << "the game did not get the key " << when << ":\n" << game_log();
  }

  std::string shown_in_place(const Image& image) {
    std::string out;
    for (const auto& s : kShown)
      if (auto fault = placed(image, s.place, s.colour); !fault.empty()) out += std::string(s.title) + ": " + fault + "; ";
    if (image.at(kGameX, kGameY) != kGameColour) out += "the game is not under the click's place; ";
    return out;
  }
};

TEST_P(OverAGameOnWayland, HudsAndAnOverlayShowInPlaceOverItWhichKeepsTheKeyboardAndPushToTalkIsSeenOnX11) {
  const Case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_session(c.compositor, true));
  ASSERT_NO_FATAL_FAILURE(start_shell());
  if (auto auth = compositor->client_env.find("XAUTHORITY"); auth != compositor->client_env.end())
    ::setenv("XAUTHORITY", auth->second.c_str(), 1);
  EXPECT_TRUE(eventually([&] { return log().find("[corvelind-ptt/macos] event tap active") != std::string::npos; }))
      << log();
  // A click gives the main window the keyboard, where the compositor did not at its start.
  auto main = x_window("Corvelind MDT");
  ASSERT_TRUE(main) << "the main window is not on XWayland's screen";
  ASSERT_EQ(compositor->click(main->x + main->width / 2, main->y + main->height / 2), "");
  ASSERT_TRUE(site.wait_for_report("main-click")) << log();
  ASSERT_NO_FATAL_FAILURE(expect_ptt_seen("with the main window focused"));

  auto env = shell_environment();
  env["GDK_BACKEND"] = c.game;
  e2e::Child game({CORVELIND_GTK_GAME}, env, dir.path / "game.log");
  ASSERT_TRUE(eventually([&] { return game_log().find("focus in\n") != std::string::npos; })) << game_log();
  ASSERT_NE(game_log().find(std::string(c.game) == "x11" ? "on GdkX11Display" : "on GdkWaylandDisplay"),
            std::string::npos) << game_log();
  expect_on_screen([](const Image& image) {
    long covered = pixels_of(image, kGameColour);
    return covered >= long(image.width) * image.height * 99 / 100 ? ""
                                                                  : "the game covers " + std::to_string(covered) + " pixels";
  }, "the game in full screen");

  for (const auto& s : kShown) ASSERT_EQ(step(std::string(s.command) + " 1", s.command), (Json{{"ok", true}, {"value", true}}));
  expect_on_screen([&](const Image& image) { return shown_in_place(image); }, "after they opened");
  ASSERT_NO_FATAL_FAILURE(expect_game_keeps_keyboard("after they opened"));

  std::size_t presses = count_of(game_log(), "press ");
  ASSERT_EQ(compositor->click(kGameX, kGameY), "");
  EXPECT_TRUE(eventually([&] { return count_of(game_log(), "press ") > presses; })) << game_log();
  expect_on_screen([&](const Image& image) { return shown_in_place(image); }, "after a click into the game");
  ASSERT_NO_FATAL_FAILURE(expect_game_keeps_keyboard("after a click into it"));

  // An X11 client has the keyboard: the X server has the key. A Wayland game's keys are its own.
  if (std::string(c.game) == "x11") {
    ASSERT_NO_FATAL_FAILURE(expect_ptt_seen("with the X11 game focused"));
  }

  for (const auto& name : compositor->listed_windows()) {
    for (const auto& s : kShown) EXPECT_NE(name, s.title) << "listed as a task";
  }
  EXPECT_TRUE(shell->running()) << log();
  expect_no_toolkit_complaint();
}

// What sway gives an X11 client over a native Wayland game, where it differs from what must
// hold (docs/on-top-windows.md): it keeps the keyboard on an unmanaged window it gave it to
// until that window unmaps, and gives one none that was not of the ordinary type when it
// mapped or was clicked.
struct Limit {
  const char* compositor;
  const char* game;
  const char* when;
  const char* seen;
};
const Limit kLimits[] = {
    {"sway", "wayland", "a click into the game, the phone shown with the focus", "phone-overlay"},
    {"sway", "wayland", "a focused show of the phone already shown", "game"},
};

struct TypingOverAGame : OverAGameOnWayland {};

// Keys and clicks as a player gives them, with the phone overlay and a HUD over the game:
// where each key goes is read from the pages' own key events and the game's.
TEST_P(TypingOverAGame, AnOverlayGetsTheKeysWhenItHasTheFocusAndTheGameGetsThemBackFromAClick) {
  const Case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_session(c.compositor, true));
  ASSERT_NO_FATAL_FAILURE(start_shell());
  auto main = x_window("Corvelind MDT");
  ASSERT_TRUE(main) << "the main window is not on XWayland's screen";
  ASSERT_EQ(compositor->click(main->x + main->width / 2, main->y + main->height / 2), "");
  ASSERT_TRUE(site.wait_for_report("main-click")) << log();
  auto env = shell_environment();
  env["GDK_BACKEND"] = c.game;
  e2e::Child game({CORVELIND_GTK_GAME}, env, dir.path / "game.log");
  ASSERT_TRUE(eventually([&] { return game_log().find("focus in\n") != std::string::npos; })) << game_log();
  const Shown& phone = kShown[2];
  const Shown& dispatch = kShown[1];
  int steps = 0;
  auto run_step = [&](const std::string& command, Json args = Json::object()) {
    return step(command + " " + std::to_string(++steps), command, std::move(args));
  };
  // The next key goes where it must (the page's name, or "game"), or where the compositor's
  // limit puts it. Where the keyboard moves, the key waits for the new holder's own focus
  // event: the phone's page focuses its field, the game says "focus in".
  std::string holder = "game";
  std::size_t fields = 0, game_focus = 0;
  auto expect_key_to = [&](const std::string& when, std::string must) {
    for (const auto& limit : kLimits) {
      if (limit.compositor == std::string(c.compositor) && limit.game == std::string(c.game) && limit.when == when)
        must = limit.seen;
    }
    if (must != holder && must == "game") {
      EXPECT_TRUE(eventually([&] { return count_of(game_log(), "focus in\n") > game_focus; }))
          << when << ": the game got no focus back:\n" << game_log();
    } else if (must != holder) {
      EXPECT_TRUE(site.wait_for_reports("field-focused", fields + 1)) << when << ": the phone's field got no focus";
    }
    holder = must;
    fields = site.reports("field-focused").size();
    game_focus = count_of(game_log(), "focus in\n");
    std::size_t page = site.reports("page-key").size(), game_keys = count_of(game_log(), "key a\n");
    ASSERT_EQ(compositor->key(kKeyA), "");
    std::string where = "nowhere";
    eventually([&] {
      if (site.reports("page-key").size() > page) where = site.reports("page-key").back().value("page", "?");
      else if (count_of(game_log(), "key a\n") > game_keys) where = "game";
      return where != "nowhere";
    });
    EXPECT_EQ(where, must) << "the key after " << when;
  };

  ASSERT_EQ(run_step("ensure_dispatch_hud_overlay"), (Json{{"ok", true}, {"value", true}}));
  expect_key_to("a HUD opened", "game");

  ASSERT_EQ(run_step("toggle_phone_overlay"), (Json{{"ok", true}, {"value", true}}));
  expect_key_to("the phone shown with the focus", "phone-overlay");
  ASSERT_EQ(compositor->click(kGameX, kGameY), "");
  expect_key_to("a click into the game, the phone shown with the focus", "game");
  expect_on_screen([&](const Image& image) {
    return placed(image, phone.place, phone.colour) + placed(image, dispatch.place, dispatch.colour);
  }, "after a click into the game, the phone open");
  ASSERT_EQ(run_step("toggle_phone_overlay"), (Json{{"ok", true}, {"value", false}}));
  expect_key_to("the phone hidden", "game");

  ASSERT_EQ(run_step("ensure_phone_overlay", {{"focus", false}}), (Json{{"ok", true}, {"value", true}}));
  expect_key_to("the phone shown without the focus", "game");
  ASSERT_EQ(run_step("ensure_phone_overlay", {{"focus", true}}), (Json{{"ok", true}, {"value", false}}));
  expect_key_to("a focused show of the phone already shown", "phone-overlay");
  ASSERT_EQ(compositor->click(kGameX, kGameY), "");
  expect_key_to("a click into the game, the phone focused again", "game");

  EXPECT_TRUE(shell->running()) << log();
  expect_no_toolkit_complaint();
}

INSTANTIATE_TEST_SUITE_P(Sway, TypingOverAGame, ::testing::Values(Case{"sway", "wayland"}, Case{"sway", "x11"}),
                         case_name);

INSTANTIATE_TEST_SUITE_P(Compositors, OverAGameOnWayland,
                         ::testing::Values(Case{"sway", "wayland"}, Case{"sway", "x11"}, Case{"mutter", "wayland"},
                                           Case{"mutter", "x11"}),
                         case_name);

// No X display: none is set, or the one set does not open.
struct WithoutXWayland : InASession, ::testing::WithParamInterface<const char*> {};

TEST_P(WithoutXWayland, EveryWindowShowsAsAnOrdinaryOneAndTheLogSaysWhatIsMissingOnce) {
  ASSERT_NO_FATAL_FAILURE(start_session("sway", false));
  ASSERT_NO_FATAL_FAILURE(start_shell({{"DISPLAY", GetParam()}}));
  // Each shows where the compositor places it, as any window, and may lie under the next.
  for (const auto& s : kShown) {
    ASSERT_EQ(step(std::string(s.command) + " 1", s.command), (Json{{"ok", true}, {"value", true}}));
    expect_on_screen([&](const Image& image) {
      return pixels_of(image, s.colour) >= 1000 ? "" : std::string(s.title) + " is not shown";
    }, std::string("after ") + s.command);
  }
  EXPECT_TRUE(e2e::holds_for(1s, [&] { return shell->running(); })) << log();
  EXPECT_EQ(count_of(log(), "[platform] this session has no X11 display: the on-top windows are ordinary windows"), 1u)
      << log();
  expect_no_toolkit_complaint();
}

std::string display_name(const ::testing::TestParamInfo<const char*>& info) {
  return *info.param ? "DisplayUnreachable" : "NoDisplay";
}

INSTANTIATE_TEST_SUITE_P(Sway, WithoutXWayland, ::testing::Values("", ":4095"), display_name);

}  // namespace
