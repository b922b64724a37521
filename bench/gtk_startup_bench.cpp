// The shell on the GTK backend against bare WebKitGTK programs on the same pages. First, under
// the display it is given: start-up from exec to the page's load event, resident memory with
// the page loaded, and the round trip of a page's command against its floor, a bare window's
// page posting to a script message handler that answers at once; medians over repeated runs,
// the first run of each program only warming the caches. Then, on X servers of its own, the
// open of an overlay and push-to-talk's press and release against the bare program's
// (latency_bench.cpp). Run through bench/gtk_startup.sh.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tuple>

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
  std::optional<Json> roundtrip;
};

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Every process of the group: the program and the web and network processes it started.
long group_rss_kb(pid_t group) {
  long total = 0;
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
    if (pgrp == group) total += rss_kb(pid);
  }
  if (proc) ::closedir(proc);
  return total;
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

// trip_kind: the report of the page's round trip to wait for; none for the yardstick.
Sample measure(e2e::SiteServer& site, const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::filesystem::path& log, const char* trip_kind) {
  Sample s;
  auto loaded_before = count_of(site, "loaded");
  auto trips_before = trip_kind ? count_of(site, trip_kind) : 0;
  auto t0 = std::chrono::steady_clock::now();
  e2e::Child child(argv, env, log);
  auto loaded = next_report(site, "loaded", loaded_before, 60s);
  if (!loaded) {
    std::fprintf(stderr, "no load report from %s:\n%s\n", argv[0].c_str(), e2e::read_file(log).c_str());
    std::exit(1);
  }
  auto t1 = std::chrono::steady_clock::time_point(std::chrono::nanoseconds((*loaded)["_received_ns"].get<long long>()));
  s.startup_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  std::this_thread::sleep_for(1500ms);
  s.rss_ui_kb = rss_kb(child.pid());
  s.rss_all_kb = group_rss_kb(child.pid());
  if (trip_kind) s.roundtrip = next_report(site, trip_kind, trips_before, 60s);
  return s;
}

template <class F>
double median_of(const std::vector<Sample>& samples, F field) {
  std::vector<double> v;
  for (const auto& s : samples) v.push_back(field(s));
  return median(v);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  int opens = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  int presses = argc > 3 ? std::max(1, std::atoi(argv[3])) : 250;
  if (!e2e::have_display()) {
    std::fprintf(stderr, "gtk_startup_bench needs a display (DISPLAY)\n");
    return 2;
  }
  e2e::SiteServer site(std::filesystem::path(CORVELIND_SOURCE_DIR) / "bench" / "site");
  // Cross-origin isolation gives the page a timer fine enough for one round trip.
  site.add_page_header("Cross-Origin-Opener-Policy: same-origin");
  site.add_page_header("Cross-Origin-Embedder-Policy: require-corp");
  e2e::TempDir shell_home, minimal_home, floor_home;
  auto shell_env = program_env(shell_home.path);
  shell_env["CORVELIND_RADIO_URL"] = site.origin();
  auto minimal_env = program_env(minimal_home.path);
  auto floor_env = program_env(floor_home.path);
  const std::string page = site.url("/select-department?return=/mdt&shell=desktop");

  std::vector<Sample> shell, minimal, floor;
  for (int i = 0; i <= runs; ++i) {
    auto m = measure(site, {MINIMAL_WEBKIT_PATH, page}, minimal_env, minimal_home.path / "log", nullptr);
    auto f = measure(site, {MINIMAL_WEBKIT_PATH, page, "--reply-handler"}, floor_env, floor_home.path / "log",
                     "bare-roundtrip");
    auto s = measure(site, {CORVELIND_BINARY_PATH}, shell_env, shell_home.path / "log", "roundtrip");
    for (const auto& [sample, who, log] : {std::tuple{&s, "the shell", shell_home.path / "log"},
                                           std::tuple{&f, "the bare window", floor_home.path / "log"}}) {
      if (!sample->roundtrip) {
        std::fprintf(stderr, "no round-trip report from %s:\n%s\n", who, e2e::read_file(log).c_str());
        return 1;
      }
      if (!(*sample->roundtrip)["isolated"].get<bool>())
        std::fprintf(stderr, "warning: the page in %s was not cross-origin isolated\n", who);
    }
    if (i == 0) continue;  // warm-up
    minimal.push_back(m);
    floor.push_back(f);
    shell.push_back(s);
    std::fprintf(stderr, "run %d: start-up %.1f / %.1f ms, round trip p50 %.3f / %.3f ms\n", i, s.startup_ms,
                 m.startup_ms, (*s.roundtrip)["p50"].get<double>(), (*f.roundtrip)["p50"].get<double>());
  }

  auto startup = [](const Sample& s) { return s.startup_ms; };
  auto ui = [](const Sample& s) { return double(s.rss_ui_kb) / 1024; };
  auto all = [](const Sample& s) { return double(s.rss_all_kb) / 1024; };
  auto p50 = [](const Sample& s) { return (*s.roundtrip)["p50"].get<double>(); };
  auto p99 = [](const Sample& s) { return (*s.roundtrip)["p99"].get<double>(); };
  auto mean = [](const Sample& s) { return (*s.roundtrip)["mean"].get<double>(); };
  double ss = median_of(shell, startup), ms = median_of(minimal, startup);
  double su = median_of(shell, ui), mu = median_of(minimal, ui);
  double sa = median_of(shell, all), ma = median_of(minimal, all);
  // The round trip's ratio to its floor is taken run by run, each pair under the same load.
  auto ratio = [&](auto field) {
    std::vector<double> r;
    for (std::size_t i = 0; i < shell.size(); ++i) r.push_back(field(shell[i]) / field(floor[i]));
    return median(r);
  };
  // On X servers of its own, once every start-up run's program has ended.
  std::fprintf(stderr, "overlay opens and push-to-talk presses, shell and bare program alternating\n");
  auto latency = bench::measure_latencies(opens, presses);

  std::printf("runs: %d of each program (after one warm-up run each); %d overlay opens and %d key presses on each side\n",
              runs, opens, presses);
  std::printf("| measure | shell | bare WebKitGTK | shell vs bare | goal |\n");
  std::printf("|---|---|---|---|---|\n");
  std::printf("| start-up to load event, median | %.1f ms | %.1f ms | ratio %.3f | <= 1.03 |\n", ss, ms, ss / ms);
  std::printf("| resident memory, UI process, median | %.1f MB | %.1f MB | %+.1f MB | <= +1.5 MB |\n", su, mu, su - mu);
  std::printf("| resident memory, all processes, median | %.1f MB | %.1f MB | %+.1f MB | <= +3 MB |\n", sa, ma, sa - ma);
  // The bare side of the round trip is its floor, a script message answered at once.
  std::printf("| command round trip p50 (1000 calls), median of runs | %.3f ms | %.3f ms | ratio %.2f | <= 1.10 |\n",
              median_of(shell, p50), median_of(floor, p50), ratio(p50));
  std::printf("| command round trip mean, median of runs | %.3f ms | %.3f ms | ratio %.2f | <= 1.10 |\n",
              median_of(shell, mean), median_of(floor, mean), ratio(mean));
  std::printf("| command round trip p99, median of runs | %.3f ms | %.3f ms | ratio %.2f | |\n", median_of(shell, p99),
              median_of(floor, p99), ratio(p99));
  auto latency_rows = [](const char* what, const bench::Latencies& l, const char* median_goal, const char* p99_goal) {
    double sm = median(l.shell), bm = median(l.bare), sp = percentile(l.shell, 99), bp = percentile(l.bare, 99);
    std::printf("| %s (%zu), median | %.2f ms | %.2f ms | ratio %.2f | %s |\n", what, l.shell.size(), sm, bm, sm / bm,
                median_goal);
    std::printf("| %s (%zu), p99 | %.2f ms | %.2f ms | ratio %.2f | %s |\n", what, l.shell.size(), sp, bp, sp / bp,
                p99_goal);
  };
  latency_rows("overlay open, page call to the overlay page's load event", latency.overlay_open, "<= 1.03", "");
  latency_rows("push-to-talk press to \"mdt-radio-ptt-start\" (bare: keydown)", latency.ptt_press, "<= 1.10",
               "<= 1.00");
  latency_rows("push-to-talk release to \"mdt-radio-ptt-stop\" (bare: keyup)", latency.ptt_release, "<= 1.10",
               "<= 1.00");
  return 0;
}
