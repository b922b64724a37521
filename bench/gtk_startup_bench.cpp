// The shell on the GTK backend against bare WebKitGTK programs on the same pages. First, under
// the display it is given: start-up from exec to the page's load event and resident memory
// with the page loaded, medians over repeated runs, the first run of each program only warming
// the caches. Then, on X servers of its own, the open of an overlay, a page's command round
// trip and push-to-talk's press and release against the bare program's (latency_bench.cpp).
// Run through bench/gtk_startup.sh.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "bench_support.h"
#include "e2e_support.h"
#include "latency_bench.h"

using namespace std::chrono_literals;
using bench::median;
using bench::percentile;
using bench::program_env;
using e2e::Json;

namespace {

struct Sample {
  double startup_ms = 0;
  long rss_ui_kb = 0;
  long rss_all_kb = 0;
};

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The processes of a group: the program and the web and network processes it started.
std::vector<pid_t> group_members(pid_t group) {
  std::vector<pid_t> members;
  DIR* proc = ::opendir("/proc");
  while (dirent* e = proc ? ::readdir(proc) : nullptr) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    long ppid = 0, pgrp = 0;
    fields >> state >> ppid >> pgrp;
    if (pgrp == group && state != "Z") members.push_back(pid);
  }
  if (proc) ::closedir(proc);
  return members;
}

long group_rss_kb(pid_t group) {
  long total = 0;
  for (pid_t pid : group_members(group)) total += rss_kb(pid);
  return total;
}

// A killed program's web and network processes take a while to give their memory back; the
// next program starts once they are gone, so that it never shares the machine with them.
void wait_until_gone(pid_t group) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!group_members(group).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
}

std::size_t count_of(const e2e::SiteServer& site, const std::string& kind) {
  std::size_t n = 0;
  for (const auto& r : site.reports()) n += r.value("kind", "") == kind;
  return n;
}

// The next report of a kind after `seen` of them.
std::optional<Json> next_report(const e2e::SiteServer& site, const std::string& kind, std::size_t seen,
                                std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::size_t n = 0;
    for (const auto& r : site.reports())
      if (r.value("kind", "") == kind && ++n > seen) return r;
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

Sample measure(e2e::SiteServer& site, const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::filesystem::path& log) {
  Sample s;
  auto loaded_before = count_of(site, "loaded");
  auto t0 = std::chrono::steady_clock::now();
  pid_t group = 0;
  {
    e2e::Child child(argv, env, log);
    group = child.pid();
    auto loaded = next_report(site, "loaded", loaded_before, 60s);
    if (!loaded) {
      std::fprintf(stderr, "no load report from %s:\n%s\n", argv[0].c_str(), e2e::read_file(log).c_str());
      std::exit(1);
    }
    auto t1 =
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds((*loaded)["_received_ns"].get<long long>()));
    s.startup_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    std::this_thread::sleep_for(1500ms);
    s.rss_ui_kb = rss_kb(child.pid());
    s.rss_all_kb = group_rss_kb(child.pid());
  }
  wait_until_gone(group);
  return s;
}

// Proportional set size: each page of memory that processes share counted once in all; and
// its parts by kind of mapping (anonymous, file, shared memory).
struct Pss {
  long all = 0, anon = 0, file = 0, shmem = 0;
  Pss& operator+=(const Pss& o) {
    all += o.all, anon += o.anon, file += o.file, shmem += o.shmem;
    return *this;
  }
};

Pss pss_of(pid_t pid) {
  Pss p;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    auto field = [&](const char* name, long& to) {
      if (line.rfind(name, 0) == 0) to = std::atol(line.c_str() + std::strlen(name));
    };
    field("Pss:", p.all);
    field("Pss_Anon:", p.anon);
    field("Pss_File:", p.file);
    field("Pss_Shmem:", p.shmem);
  }
  return p;
}

// The kind of a process of the tree: the program itself, or the engine's web or network process.
enum Kind { kUi, kWeb, kNetwork, kOther, kKinds };
Kind kind_of(pid_t pid, pid_t program) {
  if (pid == program) return kUi;
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string comm;
  std::getline(in, comm);
  if (comm.rfind("WebKitWebProces", 0) == 0) return kWeb;
  if (comm.rfind("WebKitNetworkPr", 0) == 0) return kNetwork;
  return kOther;
}

// The pages of the HUDs and overlays that the windows phase opens after the main window's, with
// the sizes the shell gives their windows (the bare program's are the same).
struct WindowPage {
  const char* path;
  const char* size;
};
const std::vector<WindowPage> kWindowPages = {
    {"/mdt/gps-hud", "240x240"},        {"/mdt/signal-hud", "480x96"},         {"/mdt/bodycam-hud", "300x128"},
    {"/mdt/dispatch-hud", "300x216"},   {"/mdt/location-hud", "268x172"},      {"/mdt/radio-presence-hud", "280x280"},
    {"/mdt/radio-overlay", "320x860"},  {"/mdt/phone-overlay", "350x720"},     {"/mdt/device-overlay", "820x550"},
    {"/mdt/mini-overlay", "380x540"}};

struct TreeMemory {
  long pss_kb = 0;
  long rss_kb = 0;
  Pss kinds[kKinds];
  int processes[kKinds] = {};
};

// The program with the main window and every window of kWindowPages loaded: its process
// group's memory 1.5 s after the last page's load event.
TreeMemory measure_windows(e2e::SiteServer& site, const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env, const std::filesystem::path& log) {
  auto seen = [&] { return count_of(site, "window-loaded") + count_of(site, "overlay-loaded"); };
  const auto before = seen();
  TreeMemory m;
  pid_t group = 0;
  {
    e2e::Child child(argv, env, log);
    group = child.pid();
    auto deadline = std::chrono::steady_clock::now() + 90s;
    while (seen() < before + kWindowPages.size()) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "not every window of %s loaded:\n%s\n", argv[0].c_str(), e2e::read_file(log).c_str());
        std::exit(1);
      }
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(1500ms);
    for (pid_t pid : group_members(group)) {
      const Pss p = pss_of(pid);
      const Kind kind = kind_of(pid, group);
      m.kinds[kind] += p;
      ++m.processes[kind];
      m.pss_kb += p.all;
      m.rss_kb += rss_kb(pid);
    }
  }
  wait_until_gone(group);
  return m;
}

template <class F>
double median_of(const std::vector<Sample>& samples, F field) {
  std::vector<double> v;
  for (const auto& s : samples) v.push_back(field(s));
  return median(v);
}

struct WindowsPhase {
  std::vector<TreeMemory> shell, related, separate, apart, related_cpu;
};

// The main window, six HUDs and four overlays: the shell against the bare program with views
// related to the first (one web process), with separate views (one each), and with the main
// window apart from the rest.
WindowsPhase measure_all_windows(int runs, const std::map<std::string, std::string>& shell_env,
                                 const std::map<std::string, std::string>& minimal_env, const e2e::TempDir& shell_home,
                                 const e2e::TempDir& minimal_home) {
  WindowsPhase phase;
  e2e::SiteServer windows_site(std::filesystem::path(CORVELIND_SOURCE_DIR) / "bench" / "site");
  windows_site.substitute("%MODE%", "windows");
  auto windows_env = shell_env;
  windows_env["CORVELIND_RADIO_URL"] = windows_site.origin();
  std::vector<std::string> bare_windows = {MINIMAL_WEBKIT_PATH,
                                           windows_site.url("/select-department?return=/mdt&shell=desktop")};
  for (const auto& extra : kWindowPages) {
    bare_windows.push_back("--window");
    bare_windows.push_back(extra.size);
    bare_windows.push_back(windows_site.url(std::string(extra.path) + "?shell=desktop"));
  }
  auto bare_related = bare_windows;
  bare_related.push_back("--related");
  // The other grouping: the main window in a process of its own, the rest in one.
  auto bare_apart = bare_related;
  bare_apart.push_back("--main-apart");
  // The related views painted on the processor, as the shell has the engine paint on a software GL.
  auto cpu_env = minimal_env;
  cpu_env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"] = "1";
  const std::vector<std::string> shell_argv = {CORVELIND_BINARY_PATH};
  struct Program {
    const std::vector<std::string>& argv;
    const std::map<std::string, std::string>& env;
    const e2e::TempDir& home;
    std::vector<TreeMemory>& into;
  };
  const std::vector<Program> programs = {{shell_argv, windows_env, shell_home, phase.shell},
                                         {bare_related, minimal_env, minimal_home, phase.related},
                                         {bare_windows, minimal_env, minimal_home, phase.separate},
                                         {bare_apart, minimal_env, minimal_home, phase.apart},
                                         {bare_related, cpu_env, minimal_home, phase.related_cpu}};
  for (int i = 0; i <= runs; ++i) {
    std::vector<std::function<void()>> order;
    for (const auto& program : programs)
      order.push_back([&, i] {
        auto m = measure_windows(windows_site, program.argv, program.env, program.home.path / "log");
        if (i) program.into.push_back(m);
      });
    // Each program goes first in turn.
    std::rotate(order.begin(), order.begin() + std::ptrdiff_t(std::size_t(i) % order.size()), order.end());
    for (auto& run : order) run();
    std::fprintf(stderr, "windows run %d done\n", i);
  }
  return phase;
}

double tree_mb(const std::vector<TreeMemory>& v, bool pss) {
  std::vector<double> mb;
  for (const auto& m : v) mb.push_back(double(pss ? m.pss_kb : m.rss_kb) / 1024);
  return median(mb);
}

// Each kind of process's proportional set size by kind of mapping: medians over the runs.
void print_breakdown(const WindowsPhase& phase) {
  const char* kinds[kKinds] = {"UI", "web", "network", "other"};
  std::printf("| proportional set size, median | processes | all | anonymous | file | shared memory |\n");
  std::printf("|---|---|---|---|---|---|\n");
  auto rows = [&](const char* side, const std::vector<TreeMemory>& v) {
    for (int k = 0; k < kKinds; ++k) {
      auto med = [&](long Pss::*field) {
        std::vector<double> mb;
        for (const auto& m : v) mb.push_back(double(m.kinds[k].*field) / 1024);
        return median(mb);
      };
      std::vector<double> n;
      for (const auto& m : v) n.push_back(m.processes[k]);
      if (median(n) == 0) continue;
      std::printf("| %s, %s | %.0f | %.1f MB | %.1f MB | %.1f MB | %.1f MB |\n", side, kinds[k], median(n),
                  med(&Pss::all), med(&Pss::anon), med(&Pss::file), med(&Pss::shmem));
    }
  };
  rows("shell", phase.shell);
  rows("bare, related views", phase.related);
  rows("bare, separate views", phase.separate);
  rows("bare, main window apart", phase.apart);
  rows("bare, related views painted on the processor", phase.related_cpu);
}

void print_windows(const WindowsPhase& phase) {
  for (bool pss : {true, false}) {
    const char* what = pss ? "proportional set size" : "resident memory";
    double sh = tree_mb(phase.shell, pss), rel = tree_mb(phase.related, pss), sep = tree_mb(phase.separate, pss);
    std::printf("| %s, all processes, main window + 6 HUDs + 4 overlays, median | %.1f MB | %.1f MB (related views) "
                "| ratio %.2f | %s |\n",
                what, sh, rel, sh / rel, pss ? "<= 1.10" : "");
    std::printf("| the same | %.1f MB | %.1f MB (separate views) | ratio %.2f | |\n", sh, sep, sh / sep);
    double apart = tree_mb(phase.apart, pss);
    std::printf("| the same | %.1f MB | %.1f MB (main window apart, the rest related) | ratio %.2f | |\n", sh, apart,
                sh / apart);
    double cpu = tree_mb(phase.related_cpu, pss);
    std::printf("| the same | %.1f MB | %.1f MB (related views painted on the processor) | ratio %.2f | |\n", sh, cpu,
                sh / cpu);
  }
}

// The shell's open against the bare related view's, and where each side's time went.
void print_open_split(const bench::OpenSplit& split) {
  // The pages' timers move in 1 ms steps: the first script's time from the response's end
  // is placed within its step.
  constexpr double kPlainStepMs = 1;
  const struct {
    const char* what;
    const bench::Latencies& l;
    const char* goal;
    double step;
  } rows[] = {
      {"overlay open, page call to the overlay page's load event", split.total, "<= 1.05", 0},
      {"of which the call to the overlay's request at the server", split.to_request, "", 0},
      {"of which that request to the load event", split.request_to_load, "", 0},
      {"of which the response's end to the page's first script", split.response_to_script, "", kPlainStepMs},
      {"UI process CPU, call to load", split.ui_cpu, "", 0},
  };
  std::printf("| overlay open against a related view, pages not isolated, painted on the processor (%zu a side) | "
              "shell | bare related view | shell vs bare | goal |\n",
              split.total.shell.size());
  std::printf("|---|---|---|---|---|\n");
  for (const auto& row : rows) {
    auto mid = [&](const std::vector<double>& v) { return row.step ? bench::median_within_steps(v, row.step) : median(v); };
    const double s = mid(row.l.shell), b = mid(row.l.bare);
    std::printf("| %s, median | %.1f ms | %.1f ms | ratio %.2f | %s |\n", row.what, s, b, s / b, row.goal);
  }
}

}  // namespace

// kB a cycle: the least-squares slope of the readings over their cycles.
double growth_per_cycle(const std::vector<double>& kb) {
  const double n = double(kb.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < kb.size(); ++i) {
    const double x = double(i);
    sx += x;
    sy += kb[i];
    sxx += x * x;
    sxy += x * kb[i];
  }
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

// The UI process's growth per open and close of the overlay, the shell against the bare
// program that opens and closes a second web view the same way.
int overlay_memory(int cycles) {
  auto memory = bench::measure_overlay_memory(cycles);
  const auto& s = memory.shell;
  const auto& b = memory.bare;
  const double sg = growth_per_cycle(s), bg = growth_per_cycle(b);
  std::printf("%d overlay open and close cycles on each side, after 20 that are not counted\n", cycles);
  std::printf("| measure | shell | bare WebKitGTK | shell vs bare | goal |\n");
  std::printf("|---|---|---|---|---|\n");
  std::printf("| resident memory, UI process, before the cycles | %.1f MB | %.1f MB | %+.1f MB | |\n", s.front() / 1024,
              b.front() / 1024, (s.front() - b.front()) / 1024);
  std::printf("| resident memory, UI process, after the cycles | %.1f MB | %.1f MB | %+.1f MB | |\n", s.back() / 1024,
              b.back() / 1024, (s.back() - b.back()) / 1024);
  std::printf("| UI process growth per overlay cycle (slope) | %.1f KiB | %.1f KiB | ratio %.2f | <= 1.10 |\n", sg, bg,
              bg != 0 ? sg / bg : 0.0);
  // Library code paged in once (the engine's script engine, several MB) counts in the
  // resident set wherever it falls among the cycles: the anonymous part leaves it out.
  const double sa = growth_per_cycle(memory.shell_anon), ba = growth_per_cycle(memory.bare_anon);
  std::printf("| of which anonymous memory (RssAnon, slope) | %.1f KiB | %.1f KiB | ratio %.2f | |\n", sa, ba,
              ba != 0 ? sa / ba : 0.0);
  return 0;
}

// The bare side of the round trip is its floor, a script message answered at once.
void print_round_trip(const bench::Latencies& trip) {
  auto mean = [](const std::vector<double>& v) {
    double sum = 0;
    for (double t : v) sum += t;
    return v.empty() ? 0 : sum / double(v.size());
  };
  auto trip_row = [](const char* what, double shell_ms, double bare_ms, const char* goal) {
    std::printf("| command round trip %s | %.3f ms | %.3f ms | ratio %.2f | %s |\n", what, shell_ms, bare_ms,
                shell_ms / bare_ms, goal);
  };
  // The pages' timer moves in 20 µs steps; a call lasts some 15 of them.
  constexpr double kTimerStepMs = 0.02;
  trip_row("p50", bench::median_within_steps(trip.shell, kTimerStepMs),
           bench::median_within_steps(trip.bare, kTimerStepMs), "<= 1.10");
  trip_row("p50 as read (20 µs steps)", median(trip.shell), median(trip.bare), "");
  trip_row("mean", mean(trip.shell), mean(trip.bare), "<= 1.10");
  trip_row("p99", percentile(trip.shell, 99), percentile(trip.bare, 99), "");
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--overlay-memory") {
    if (!e2e::have_display()) return 2;
    return overlay_memory(argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000);
  }
  if (argc > 1 && std::string(argv[1]) == "--overlay-open") {
    if (!e2e::have_display()) return 2;
    const int opens = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    print_open_split(bench::measure_overlay_open(opens));
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "--round-trip") {
    if (!e2e::have_display()) return 2;
    const int trips = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    const auto trip = bench::measure_round_trip(trips);
    std::printf("%zu round trips on each side\n", trip.shell.size());
    std::printf("| measure | shell | bare WebKitGTK | shell vs bare | goal |\n");
    std::printf("|---|---|---|---|---|\n");
    print_round_trip(trip);
    return 0;
  }
  const bool windows_only = argc > 1 && std::string(argv[1]) == "--windows";
  if (windows_only) --argc, ++argv;
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  int opens = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  int presses = argc > 3 ? std::max(1, std::atoi(argv[3])) : 250;
  int trips = argc > 4 ? std::max(1, std::atoi(argv[4])) : 2000;
  if (!e2e::have_display()) {
    std::fprintf(stderr, "gtk_startup_bench needs a display (DISPLAY)\n");
    return 2;
  }
  e2e::SiteServer site(std::filesystem::path(CORVELIND_SOURCE_DIR) / "bench" / "site");
  e2e::TempDir shell_home, minimal_home;
  auto shell_env = program_env(shell_home.path);
  shell_env["CORVELIND_RADIO_URL"] = site.origin();
  auto minimal_env = program_env(minimal_home.path);
  const std::string page = site.url("/select-department?return=/mdt&shell=desktop");

  // Only the windows' memory, with its breakdown.
  if (windows_only) {
    auto phase = measure_all_windows(runs, shell_env, minimal_env, shell_home, minimal_home);
    std::printf("runs: %d of each program (after one warm-up round)\n", runs);
    std::printf("| measure | shell | bare WebKitGTK | shell vs bare | goal |\n");
    std::printf("|---|---|---|---|---|\n");
    print_windows(phase);
    std::printf("\n");
    print_breakdown(phase);
    return 0;
  }

  std::vector<Sample> shell, minimal;
  for (int i = 0; i <= runs; ++i) {
    // The side that goes first alternates, so neither always follows the other.
    auto bare_run = [&] { return measure(site, {MINIMAL_WEBKIT_PATH, page}, minimal_env, minimal_home.path / "log"); };
    auto shell_run = [&] { return measure(site, {CORVELIND_BINARY_PATH}, shell_env, shell_home.path / "log"); };
    Sample m, s;
    if (i % 2) {
      s = shell_run();
      m = bare_run();
    } else {
      m = bare_run();
      s = shell_run();
    }
    if (i == 0) continue;  // warm-up
    minimal.push_back(m);
    shell.push_back(s);
    std::fprintf(stderr, "run %d: start-up %.1f / %.1f ms\n", i, s.startup_ms, m.startup_ms);
  }


  auto phase = measure_all_windows(runs, shell_env, minimal_env, shell_home, minimal_home);

  auto startup = [](const Sample& s) { return s.startup_ms; };
  auto ui = [](const Sample& s) { return double(s.rss_ui_kb) / 1024; };
  auto all = [](const Sample& s) { return double(s.rss_all_kb) / 1024; };
  double ss = median_of(shell, startup), ms = median_of(minimal, startup);
  double su = median_of(shell, ui), mu = median_of(minimal, ui);
  double sa = median_of(shell, all), ma = median_of(minimal, all);
  // On X servers of its own, once every start-up run's program has ended.
  std::fprintf(stderr, "overlay opens, round trips and push-to-talk presses, shell and bare program alternating\n");
  auto latency = bench::measure_latencies(opens, presses, trips);

  std::printf("runs: %d of each program (after one warm-up run each); %d overlay opens, %zu round trips and %d key "
              "presses on each side\n",
              runs, opens, latency.round_trip.shell.size(), presses);
  std::printf("| measure | shell | bare WebKitGTK | shell vs bare | goal |\n");
  std::printf("|---|---|---|---|---|\n");
  std::printf("| start-up to load event, median | %.1f ms | %.1f ms | ratio %.3f | <= 1.03 |\n", ss, ms, ss / ms);
  std::printf("| resident memory, UI process, median | %.1f MB | %.1f MB | %+.1f MB | <= +1.5 MB |\n", su, mu, su - mu);
  std::printf("| resident memory, all processes, median | %.1f MB | %.1f MB | %+.1f MB | <= +3 MB |\n", sa, ma, sa - ma);
  auto latency_rows = [](const char* what, const bench::Latencies& l, const char* median_goal, const char* p99_goal) {
    double sm = median(l.shell), bm = median(l.bare), sp = percentile(l.shell, 99), bp = percentile(l.bare, 99);
    std::printf("| %s (%zu), median | %.2f ms | %.2f ms | ratio %.2f | %s |\n", what, l.shell.size(), sm, bm, sm / bm,
                median_goal);
    std::printf("| %s (%zu), p99 | %.2f ms | %.2f ms | ratio %.2f | %s |\n", what, l.shell.size(), sp, bp, sp / bp,
                p99_goal);
  };
  print_round_trip(latency.round_trip);
  print_windows(phase);
  latency_rows("overlay open, page call to the overlay page's load event", latency.overlay_open, "<= 0.50", "");
  latency_rows("the same against a second window with a related view", latency.overlay_open_related, "", "");
  latency_rows("overlay open, pages not cross-origin isolated (1 ms steps)", latency.overlay_open_plain, "<= 0.50", "");
  latency_rows("the same against a second window with a related view, painted on the processor",
               latency.overlay_open_plain_related.total, "<= 1.05", "");
  latency_rows("push-to-talk press to \"mdt-radio-ptt-start\" (bare: keydown)", latency.ptt_press, "<= 1.10",
               "<= 1.00");
  latency_rows("push-to-talk release to \"mdt-radio-ptt-stop\" (bare: keyup)", latency.ptt_release, "<= 1.10",
               "<= 1.00");
  std::printf("\n");
  print_open_split(latency.overlay_open_plain_related);
  std::printf("\n");
  print_breakdown(phase);
  return 0;
}
