// Each side (the shell, and one bare WebKitGTK program) runs on an X server of its own, so that
// keys sent to one reach no other program's raw-input watch, with a site server of its own,
// whose step queue drives that side's page. Samples alternate between the sides, the first
// side of each pair alternating too, so both see the same load. Times cross processes on
// CLOCK_REALTIME: the pages report performance.timeOrigin + performance.now(), and a key's
// time is taken just before its XTest event is sent.
#include "latency_bench.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <tuple>

#include "bench_support.h"
#include "e2e_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;
using e2e::Json;

namespace bench {

namespace {

constexpr int kWarmUp = 3;  // samples (or blocks of round trips) per side that are not counted
constexpr int kRoundTripBlock = 50;  // round trips per side in a row
// The shell's push-to-talk key when the page has stored none.
constexpr KeySym kPttKey = XK_grave;

double realtime_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The CPU time of every thread of the process so far, in ms (the scheduler's count, in ns).
double cpu_ms(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  double ns = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "schedstat");
    double ran = 0;
    if (in >> ran) ns += ran;
  }
  return ns / 1e6;
}

// One open's times: its whole, and where they went (see OpenSplit).
struct OpenTimes {
  double total, to_request, request_to_load, response_to_script, ui_cpu;
  std::vector<double> values() const { return {total, to_request, request_to_load, response_to_script, ui_cpu}; }
};

OpenSplit split_of(const Latencies& strided) {
  OpenSplit split;
  Latencies* parts[] = {&split.total, &split.to_request, &split.request_to_load, &split.response_to_script,
                        &split.ui_cpu};
  constexpr std::size_t n = std::size(parts);
  for (std::size_t k = 0; k < strided.shell.size(); ++k) parts[k % n]->shell.push_back(strided.shell[k]);
  for (std::size_t k = 0; k < strided.bare.size(); ++k) parts[k % n]->bare.push_back(strided.bare[k]);
  return split;
}

// The driver's own connection to one side's X server.
class Keyboard {
 public:
  explicit Keyboard(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (d_ && !XTestQueryExtension(d_, &event, &error, &major, &minor)) {
      XCloseDisplay(d_);
      d_ = nullptr;
    }
  }
  ~Keyboard() {
    if (d_) XCloseDisplay(d_);
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  bool ok() const { return d_ != nullptr; }

  // There is no window manager: the driver gives the focus, the same way to both sides.
  bool focus(pid_t pid, const std::string& title) {
    Atom net_wm_pid = XInternAtom(d_, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(d_), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d_, root, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        char* name = nullptr;
        XWindowAttributes attributes{};
        bool ours = XGetWindowProperty(d_, children[i], net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n,
                                       &after, &data) == Success &&
                    data && n == 1 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (ours && XGetWindowAttributes(d_, children[i], &attributes) && attributes.map_state == IsViewable &&
            XFetchName(d_, children[i], &name) && name && title == name)
          found = children[i];
        if (name) XFree(name);
        if (data) XFree(data);
      }
      if (children) XFree(children);
    }
    if (found) XSetInputFocus(d_, found, RevertToPointerRoot, CurrentTime);
    XSync(d_, False);
    return found != 0;
  }

  // The time just before the event leaves.
  double key(bool down) {
    KeyCode code = XKeysymToKeycode(d_, kPttKey);
    double at = realtime_ms();
    XTestFakeKeyEvent(d_, code, down ? True : False, CurrentTime);
    XFlush(d_);
    return at;
  }

 private:
  Display* d_ = nullptr;
};

struct Side {
  const char* name;
  const char* title;  // of the main window, which takes the keyboard focus
  e2e::TempDir home;
  e2e::XServer xserver{home.path / "xvfb.log", 1920, 1080};
  e2e::SiteServer site{std::filesystem::path(CORVELIND_SOURCE_DIR) / "bench" / "site"};
  std::unique_ptr<e2e::Child> program;
  std::unique_ptr<Keyboard> keyboard;
  int opened = 0;
  int ptt_events = 0;

  // What the server saw of the open under way, on its own thread.
  std::mutex trace_mutex;
  std::atomic<pid_t> traced{0};
  double cpu_at_step = 0, request_at = 0, cpu_at_load = 0;

  Side(const char* name, const char* title, bool isolated = true) : name(name), title(title) {
    site.substitute("%MODE%", "latency");
    trace_open();
    if (!isolated) return;
    // Cross-origin isolation gives the pages' timers 20 µs steps.
    site.add_page_header("Cross-Origin-Opener-Policy: same-origin");
    site.add_page_header("Cross-Origin-Embedder-Policy: require-corp");
  }
  std::filesystem::path log() const { return home.path / "log"; }

  [[noreturn]] void fail(const std::string& what) const {
    // What its pages asked of their server shows how far they came.
    std::string asked;
    for (const auto& path : site.requested_paths()) asked += " " + path;
    std::fprintf(stderr, "%s: %s; its pages asked for:%s\nit said:\n%s\n", name, what.c_str(), asked.c_str(),
                 e2e::read_file(log()).c_str());
    std::exit(1);
  }

  void start(std::vector<std::string> argv, std::map<std::string, std::string> env) {
    if (xserver.display().empty()) fail("no Xvfb display of its own could be started");
    keyboard = std::make_unique<Keyboard>(xserver.display());
    if (!keyboard->ok()) fail("no XTest on " + xserver.display());
    env["DISPLAY"] = xserver.display();
    env["WAYLAND_DISPLAY"] = "";
    program = std::make_unique<e2e::Child>(argv, env, log());
  }

  // The report of a kind whose field has the value.
  Json wait(const std::string& kind, const char* field, int value, std::chrono::seconds timeout = 20s) {
    auto found = site.wait_for_report(
        [&](const Json& r) { return r.is_object() && r.value("kind", "") == kind && r.value(field, -1) == value; },
        timeout);
    if (!found) fail("no \"" + kind + "\" report with " + field + " " + std::to_string(value));
    return *found;
  }

  void wait_for_log(const std::string& line, std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (e2e::read_file(log()).find(line) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) fail("no log line `" + line + "`");
      std::this_thread::sleep_for(50ms);
    }
  }

  // The page takes the step from a poll and calls at once, and polls no more until the
  // open is over: the last poll before the overlay's request is the one that took it. The
  // overlay's page asks for itself, and its load's report is the next report.
  void trace_open() {
    site.before_answer("/next", [this] {
      const pid_t pid = traced.load();
      std::lock_guard lock(trace_mutex);
      if (pid && request_at == 0) cpu_at_step = cpu_ms(pid);
    });
    site.before_answer("/mdt/mini-overlay", [this] {
      const double now = realtime_ms();
      std::lock_guard lock(trace_mutex);
      if (traced.load() && request_at == 0) request_at = now;
    });
    site.before_answer("/report", [this] {
      const pid_t pid = traced.load();
      std::lock_guard lock(trace_mutex);
      if (pid && request_at != 0 && cpu_at_load == 0) cpu_at_load = cpu_ms(pid);
    });
  }

  // One open through the page, which then closes the overlay, so that the next open builds a
  // new window.
  OpenTimes open_overlay() {
    int id = ++opened;
    {
      // A poll that takes the step may have been read before this: its CPU is this one's.
      std::lock_guard lock(trace_mutex);
      request_at = cpu_at_load = 0;
      cpu_at_step = cpu_ms(program->pid());
    }
    traced = program->pid();
    site.queue_step({{"step", "overlay"}, {"id", id}});
    Json sample = wait("overlay-sample", "id", id, 120s);
    traced = 0;
    if (sample["opened"] != true || sample["reported"] != true || sample["closed"] != false)
      fail("the overlay's open went wrong: " + sample.dump());
    Json loaded = wait("overlay-loaded", "id", id);
    // The closed window's web process winds down before the next open.
    std::this_thread::sleep_for(300ms);
    const double t0 = sample["t0"].get<double>(), t = loaded["t"].get<double>();
    auto at = [&](const char* field) { return loaded[field].is_number() ? loaded[field].get<double>() : t; };
    std::lock_guard lock(trace_mutex);
    return {t - t0, request_at - t0, t - request_at, at("first_script") - at("response_end"),
            cpu_at_load - cpu_at_step};
  }

  // One open and close for the memory phase, timed by nothing. Over a thousand cycles on a
  // loaded machine an overlay page's report, or the storage event that tells the opener it
  // is out, now and then goes missing (the opener closes the overlay after a minute then):
  // the cycle still opened and closed a window, and counts with a warning.
  void cycle_overlay() {
    int id = ++opened;
    site.queue_step({{"step", "overlay"}, {"id", id}});
    Json sample = wait("overlay-sample", "id", id, 120s);
    if (sample["opened"] != true || sample["closed"] != false) fail("the overlay's open went wrong: " + sample.dump());
    if (sample["reported"] != true)
      std::fprintf(stderr, "warning: %s: open %d: the opener heard nothing of its overlay's load\n", name, id);
    std::this_thread::sleep_for(300ms);
  }

  // One block of round trips, each timed in the page.
  std::vector<double> round_trips(int block, int calls) {
    site.queue_step({{"step", "roundtrip"}, {"block", block}, {"calls", calls}});
    Json seen = wait("roundtrip-block", "block", block, 60s);
    if (seen["answer"] != "production" || seen["times"].size() != std::size_t(calls))
      fail("a round trip went wrong: " + seen.dump());
    return seen["times"].get<std::vector<double>>();
  }

  // The press (or release) to the page's handler.
  double ptt(bool down) {
    double sent = keyboard->key(down);
    Json seen = wait("ptt", "n", ++ptt_events, 5s);
    if (seen["type"] != (down ? "start" : "stop")) fail("a " + seen["type"].dump() + " event came out of order");
    return seen["t"].get<double>() - sent;
  }
};

// Runs one block of samples on each side, the first side alternating with i; counted after
// the warm-up.
template <class F>
void alternate(int i, Side& shell, Side& bare, Latencies& into, F sample) {
  const bool shell_first = i % 2 == 0;
  for (Side* side : {shell_first ? &shell : &bare, shell_first ? &bare : &shell}) {
    const std::vector<double> taken = sample(*side);
    // A time before its cause: the pages' clock is not the driver's, and no figure holds.
    for (double t : taken)
      if (t < 0) std::fprintf(stderr, "warning: a latency below zero (%.3f ms)\n", t);
    auto& kept = side == &shell ? into.shell : into.bare;
    if (i >= kWarmUp) kept.insert(kept.end(), taken.begin(), taken.end());
  }
}

// A field of the process's status in kB, "VmRSS:" or "RssAnon:".
double status_kb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + field.size());
  return 0;
}

constexpr const char* kDepartmentPage = "/select-department?return=/mdt&shell=desktop";

void start_shell(Side& shell) {
  auto env = program_env(shell.home.path);
  env["CORVELIND_RADIO_URL"] = shell.site.origin();
  shell.start({CORVELIND_BINARY_PATH}, env);
}

// The shell on its site, and the bare program that answers calls and opens the mini overlay.
void start_shell_and_bare(Side& shell, Side& bare) {
  start_shell(shell);
  bare.start({MINIMAL_WEBKIT_PATH, bare.site.url(kDepartmentPage), "--reply-handler", "--overlay-handler",
              bare.site.url("/mdt/mini-overlay?shell=desktop")},
             program_env(bare.home.path));
}

// A bare program whose page opens the mini overlay's page, on pages that are not isolated:
// with a view related to its first, painting on the processor as the shell does on a
// software GL; or with a view and a web process of its own.
void start_bare_opener(Side& side, bool related) {
  std::vector<std::string> argv = {MINIMAL_WEBKIT_PATH, side.site.url(kDepartmentPage), "--overlay-handler",
                                   side.site.url("/mdt/mini-overlay?shell=desktop")};
  auto env = program_env(side.home.path);
  if (related) {
    argv.push_back("--related");
    env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"] = "1";
  }
  side.start(argv, env);
}

// Blocks of round trips, alternating: both sides' calls meet the same load.
Latencies round_trips_alternating(Side& shell, Side& bare, int round_trips) {
  Latencies trips;
  const int blocks = (round_trips + kRoundTripBlock - 1) / kRoundTripBlock;
  for (int i = 0; i < blocks + kWarmUp; ++i)
    alternate(i, shell, bare, trips, [i](Side& side) { return side.round_trips(i, kRoundTripBlock); });
  return trips;
}

}  // namespace

Latencies measure_round_trip(int round_trips) {
  Side shell("the shell", "Corvelind MDT");
  Side bare("the bare program", "minimal");
  start_shell_and_bare(shell, bare);
  for (Side* side : {&shell, &bare}) side->wait("loaded", "n", 1, 60s);
  return round_trips_alternating(shell, bare, round_trips);
}

OpenSplit measure_overlay_open(int opens) {
  Side shell("the shell, pages not isolated", "Corvelind MDT", false);
  Side related("the bare program with related views, pages not isolated", "minimal", false);
  start_shell(shell);
  start_bare_opener(related, true);
  for (Side* side : {&shell, &related}) side->wait("loaded", "n", 1, 60s);
  Latencies strided;
  for (int i = 0; i < opens + kWarmUp; ++i)
    alternate(i, shell, related, strided, [](Side& side) { return side.open_overlay().values(); });
  return split_of(strided);
}

OverlayMemory measure_overlay_memory(int cycles) {
  constexpr int kWarmUpCycles = 20;
  Side shell("the shell", "Corvelind MDT");
  Side bare("the bare program", "minimal");
  start_shell_and_bare(shell, bare);
  for (Side* side : {&shell, &bare}) side->wait("loaded", "n", 1, 60s);
  // The shell's first update check, 45 s after its start, loads libcurl and its TLS
  // libraries once (some 6 MB): the counted cycles begin after it, or they would count it.
  const auto checked_by = std::chrono::steady_clock::now() + 120s;
  while (e2e::read_file(shell.log()).find("[corvelind-updater]") == std::string::npos &&
         std::chrono::steady_clock::now() < checked_by)
    std::this_thread::sleep_for(200ms);
  // Each cycle's readings in pairs: the resident set, and its anonymous part.
  Latencies kept;
  for (int i = 0; i < cycles + kWarmUpCycles; ++i) {
    // Counted from the last warm-up cycle on, so that the first figure is the base.
    alternate(i + kWarmUp - kWarmUpCycles + 1, shell, bare, kept, [](Side& side) {
      side.cycle_overlay();
      return std::vector<double>{status_kb(side.program->pid(), "VmRSS:"), status_kb(side.program->pid(), "RssAnon:")};
    });
    if ((i + 1) % 100 == 0 && !kept.shell.empty())
      std::fprintf(stderr, "overlay cycle %d: UI process %.0f kB (shell), %.0f kB (bare)\n", i + 1,
                   kept.shell[kept.shell.size() - 2], kept.bare[kept.bare.size() - 2]);
  }
  OverlayMemory memory;
  for (auto [pairs, rss, anon] : {std::tuple{&kept.shell, &memory.shell, &memory.shell_anon},
                                  std::tuple{&kept.bare, &memory.bare, &memory.bare_anon}})
    for (std::size_t k = 0; k + 1 < pairs->size(); k += 2) {
      rss->push_back((*pairs)[k]);
      anon->push_back((*pairs)[k + 1]);
    }
  return memory;
}

LatencyFigures measure_latencies(int overlay_opens, int presses, int round_trips) {
  Side shell("the shell", "Corvelind MDT");
  Side bare("the bare program", "minimal");
  Side related("the bare program with related views", "minimal");
  start_shell_and_bare(shell, bare);
  related.start({MINIMAL_WEBKIT_PATH, related.site.url(kDepartmentPage), "--overlay-handler",
                 related.site.url("/mdt/mini-overlay?shell=desktop"), "--related"},
                program_env(related.home.path));
  for (Side* side : {&shell, &bare, &related}) side->wait("loaded", "n", 1, 60s);

  LatencyFigures figures;
  for (int i = 0; i < overlay_opens + kWarmUp; ++i)
    alternate(i, shell, bare, figures.overlay_open, [](Side& side) { return std::vector{side.open_overlay().total}; });
  for (int i = 0; i < overlay_opens + kWarmUp; ++i)
    alternate(i, shell, related, figures.overlay_open_related,
              [](Side& side) { return std::vector{side.open_overlay().total}; });
  // The overlay's page is asked for once an open, whether or not its document moves to a
  // process of its own when the response comes.
  for (Side* side : {&shell, &bare, &related}) {
    std::size_t asked = 0;
    for (const auto& path : side->site.requested_paths()) asked += path.rfind("/mdt/mini-overlay", 0) == 0;
    std::fprintf(stderr, "%s: the overlay's page was asked for %zu times in %d opens\n", side->name, asked,
                 side->opened);
  }
  // Its part is done: the rest of the phase meets one bare program, as before.
  related.program.reset();
  // A cross-origin isolated document needs a browsing context group, and so a web process, of
  // its own, related view or not: the same opens on pages that are not isolated, whose
  // timers move in 1 ms steps.
  {
    Side plain_shell("the shell, pages not isolated", "Corvelind MDT", false);
    Side plain_bare("the bare program, pages not isolated", "minimal", false);
    Side plain_related("the bare program with related views, pages not isolated", "minimal", false);
    start_shell(plain_shell);
    start_bare_opener(plain_bare, false);
    start_bare_opener(plain_related, true);
    for (Side* side : {&plain_shell, &plain_bare, &plain_related}) side->wait("loaded", "n", 1, 60s);
    Latencies strided;
    for (int i = 0; i < overlay_opens + kWarmUp; ++i) {
      alternate(i, plain_shell, plain_bare, figures.overlay_open_plain,
                [](Side& side) { return std::vector{side.open_overlay().total}; });
      alternate(i, plain_shell, plain_related, strided, [](Side& side) { return side.open_overlay().values(); });
    }
    figures.overlay_open_plain_related = split_of(strided);
  }

  figures.round_trip = round_trips_alternating(shell, bare, round_trips);

  // The pages stop polling for steps, so that nothing else runs in them while the keys come.
  for (Side* side : {&shell, &bare}) {
    side->site.queue_step({{"step", "ptt"}});
    side->wait("ptt-ready", "n", 1);
  }
  shell.wait_for_log("event tap active", 30s);
  for (Side* side : {&shell, &bare})
    if (!side->keyboard->focus(side->program->pid(), side->title)) side->fail("its main window was not found");
  std::this_thread::sleep_for(500ms);
  for (int i = 0; i < presses + kWarmUp; ++i) {
    alternate(i, shell, bare, figures.ptt_press, [](Side& side) { return std::vector<double>{side.ptt(true)}; });
    std::this_thread::sleep_for(20ms);
    alternate(i, shell, bare, figures.ptt_release, [](Side& side) { return std::vector<double>{side.ptt(false)}; });
    std::this_thread::sleep_for(20ms);
  }
  // The shell's page has the focus as the bare page has, so it gets the key as well.
  auto last = shell.wait("ptt", "n", shell.ptt_events);
  if (last.value("keys", 0) == 0)
    std::fprintf(stderr, "warning: the shell's page saw none of the keys: it did not have the keyboard focus\n");
  return figures;
}

}  // namespace bench
