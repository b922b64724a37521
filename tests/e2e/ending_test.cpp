// How the shell ends: closing its main window, and the system asking it to end (a session's
// logout, a terminal gone, an interrupt), read from outside: the X server's view of its
// windows going, its exit status, /proc and its instance socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "shell_fixture.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace std::chrono_literals;
using e2e::Json;

namespace {

// The titles of one process's top-level windows in the order the X server saw them unmapped.
class WindowsGoing {
 public:
  WindowsGoing(const std::string& display, pid_t pid) : d_(XOpenDisplay(display.c_str())), pid_(pid) {
    if (!d_) return;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    XFlush(d_);
    watcher_ = std::thread([this] { watch(); });
  }
  ~WindowsGoing() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    if (d_) XCloseDisplay(d_);
  }

  std::vector<std::string> mapped() {
    std::lock_guard lock(m_);
    std::vector<std::string> out;
    for (const auto& [window, title] : titles_) out.push_back(title);
    return out;
  }
  std::vector<std::string> unmapped() {
    std::lock_guard lock(m_);
    return unmapped_;
  }

 private:
  void watch() {
    while (!stop_) {
      if (!XPending(d_)) {
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        (void)::poll(&p, 1, 20);
        continue;
      }
      XEvent e;
      XNextEvent(d_, &e);
      // A toplevel's withdrawal also sends the root a copy of its unmap: the server's own counts.
      if (e.type == MapNotify && !e.xmap.send_event && owned(e.xmap.window)) {
        std::lock_guard lock(m_);
        titles_[e.xmap.window] = title(e.xmap.window);
      } else if (e.type == UnmapNotify && !e.xunmap.send_event) {
        std::lock_guard lock(m_);
        if (auto it = titles_.find(e.xunmap.window); it != titles_.end()) unmapped_.push_back(it->second);
      }
    }
  }

  bool owned(Window w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool ours = XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                                   &format, &n, &after, &data) == Success &&
                data && n == 1 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid_;
    if (data) XFree(data);
    return ours;
  }

  std::string title(Window w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d_, "UTF8_STRING", False), &type, &format, &n, &after, &data) == Success &&
        data)
      out.assign(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    return out;
  }

  Display* d_;
  pid_t pid_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::map<Window, std::string> titles_;
  std::vector<std::string> unmapped_;
  std::thread watcher_;
};

const std::vector<std::string> kOpen = {"Corvelind MDT", "Corvelind Location", "Corvelind Dispatch",
                                        "Corvelind Radio Overlay"};

struct Ending : e2e::ShellOnItsOwnDisplay {
  Ending() : ShellOnItsOwnDisplay(1920, 1080) {}

  void SetUp() override {
    ShellOnItsOwnDisplay::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    site.substitute("%NAVIGATE%", "steps");
  }

  std::filesystem::path instance_socket() { return dir.path / "run" / "app.corvelind.desktop.sock"; }

  // What one end of the shell showed from outside.
  struct End {
    std::optional<int> status;
    std::chrono::milliseconds took{};
    std::vector<std::string> unmapped;  // the windows' titles, in the order they went
    bool socket_left = false;
    std::vector<pid_t> processes_left;  // the engine's, 2 s after the end
  };

  // The engine's processes of the shell, at any depth.
  static std::vector<pid_t> engine_processes(pid_t shell) {
    auto all = e2e::web_processes_under(shell);
    for (pid_t pid : e2e::network_processes_under(shell)) all.push_back(pid);
    return all;
  }

  // `end` ends the shell started last; what it showed until 2 s after.
  End ended_by(e2e::Child& child, WindowsGoing* windows, const std::function<void()>& end) {
    const auto processes = engine_processes(child.pid());
    const auto start = std::chrono::steady_clock::now();
    end();
    End out;
    out.status = child.wait(e2e::kBound);
    out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (windows) out.unmapped = windows->unmapped();
    out.socket_left = std::filesystem::exists(instance_socket());
    // What is still there 2 s after the end is left behind.
    auto live = [&] {
      std::vector<pid_t> left;
      for (pid_t pid : processes)
        if (auto stat = e2e::process_stat(pid); stat && stat->state != 'Z') left.push_back(pid);
      return left;
    };
    e2e::eventually([&] { return live().empty(); }, 2s);
    out.processes_left = live();
    return out;
  }

  // The shell with its main window, two HUDs and an overlay open, ended by `end`.
  End end_with_windows_open(const std::function<void(e2e::Child&)>& end) {
    auto& child = launch();
    WindowsGoing windows(display, child.pid());
    expect_report("main");
    EXPECT_EQ(step("location", "ensure_location_hud_overlay"), (Json{{"ok", true}, {"value", true}}));
    EXPECT_EQ(step("dispatch", "ensure_dispatch_hud_overlay"), (Json{{"ok", true}, {"value", true}}));
    EXPECT_EQ(step("radio", "toggle_radio_overlay"), (Json{{"ok", true}, {"value", true}}));
    EXPECT_TRUE(e2e::eventually([&] { return windows.mapped().size() == kOpen.size(); }))
        << "the X server showed " << testing::PrintToString(windows.mapped());
    return ended_by(child, &windows, [&] { end(child); });
  }
};

void expect_clean(const Ending::End& end, const std::string& how, const std::string& log) {
  EXPECT_EQ(end.status, 0) << how << "\n" << log;
  EXPECT_LT(end.took, 3s) << how;
  EXPECT_FALSE(end.socket_left) << how << ": the instance socket is left behind";
  EXPECT_EQ(end.processes_left, std::vector<pid_t>{}) << how << ": the engine's processes outlived the shell";
}

TEST_F(Ending, TheSystemsRequestToEndRunsTheShutdownOfClosingTheMainWindow) {
  const End closed = end_with_windows_open([&](e2e::Child& child) { close_main_window(child); });
  expect_clean(closed, "closing the main window", log(0));
  // The location and dispatch HUDs go first, then every window.
  ASSERT_EQ(closed.unmapped.size(), kOpen.size()) << testing::PrintToString(closed.unmapped);
  EXPECT_EQ(std::vector<std::string>(closed.unmapped.begin(), closed.unmapped.begin() + 2),
            (std::vector<std::string>{"Corvelind Location", "Corvelind Dispatch"}));

  const std::pair<int, const char*> signals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};
  for (std::size_t i = 0; i < std::size(signals); ++i) {
    const auto [signal, name] = signals[i];
    const End ended = end_with_windows_open([signal](e2e::Child& child) { ::kill(child.pid(), signal); });
    expect_clean(ended, name, log(i + 1));
    EXPECT_EQ(ended.unmapped, closed.unmapped) << name << ": the windows went otherwise";
  }
}

TEST_F(Ending, ASecondRequestOrOneDuringStartUpStillEndsItCleanly) {
  // Two at once: the second comes while the first one's shutdown runs.
  auto& twice = launch();
  expect_report("main");
  expect_clean(ended_by(twice, nullptr,
                        [&] {
                          ::kill(twice.pid(), SIGTERM);
                          ::kill(twice.pid(), SIGTERM);
                        }),
               "two SIGTERMs", log(0));

  // As soon as the shell holds its socket, before its main window's page has loaded.
  auto& starting = launch();
  ASSERT_TRUE(e2e::eventually([&] { return std::filesystem::exists(instance_socket()) || !starting.running(); }));
  expect_clean(ended_by(starting, nullptr, [&] { ::kill(starting.pid(), SIGTERM); }), "SIGTERM during start-up",
               log(1));
  EXPECT_TRUE(site.reports("main").size() <= 1) << "the page of the first shell alone reported";
}

}  // namespace
