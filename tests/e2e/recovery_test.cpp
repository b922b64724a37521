// Windows that come back by themselves, in the real program: a page whose web process is
// killed loads again, a site that was down at start-up is reached once it is up, a site
// whose proxy says it is down is asked again, and so is a page whose request the engine's
// network process took with it when it ended.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>

#include "config/build_settings.h"
#include "e2e_support.h"
#include "shell_fixture.h"

using namespace std::chrono_literals;
using e2e::Json;
using Clock = std::chrono::steady_clock;

namespace {

// A site that is there and broken: it resets every request, and notes when each came. The
// engine may open a connection ahead of a load and send a later try over it, so tries are
// counted by requests, not connections. Told to, it gives the next request no answer at all
// while it stands.
class ResettingSite {
 public:
  ResettingSite() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("resetting site: cannot listen");
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ResettingSite() {
    stopping_ = true;
    thread_.join();
    for (int fd : open_) ::close(fd);
    if (held_ >= 0) ::close(held_);
    ::close(listener_);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Clock::time_point> requests() const {
    std::lock_guard lock(m_);
    return times_;
  }
  void hold_next() { hold_next_ = true; }
  bool holding() const { return held_ >= 0; }

 private:
  // Connections are served side by side: one the engine opened and left idle holds up no other.
  void serve() {
    while (!stopping_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (int fd : open_) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
      std::vector<int> still;
      for (std::size_t i = 1; i < fds.size(); ++i) {
        const int fd = fds[i].fd;
        if (!fds[i].revents) {
          still.push_back(fd);
          continue;
        }
        char request[4096];
        if (::recv(fd, request, sizeof request, 0) <= 0) {
          ::close(fd);
          continue;
        }
        const auto now = Clock::now();
        {
          std::lock_guard lock(m_);
          times_.push_back(now);
        }
        if (hold_next_.exchange(false)) {
          held_ = fd;
          continue;
        }
        linger reset{1, 0};  // closed at once with a reset, not a goodbye
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
      }
      open_ = std::move(still);
      if (fds[0].revents & POLLIN)
        if (int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0) open_.push_back(fd);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<int> open_;
  std::atomic<bool> hold_next_{false};
  std::atomic<int> held_{-1};
  mutable std::mutex m_;
  std::vector<Clock::time_point> times_;
};

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

using e2e::eventually;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Recovery : e2e::ShellOnItsOwnDisplay {
  Recovery() : ShellOnItsOwnDisplay(1920, 1080) {}

  // The shell's site at `origin`.
  static e2e::Launch against(const std::string& origin) { return {.env = {{"CORVELIND_RADIO_URL", origin}}}; }

  // The processes that rendered the main window's documents, as the program logs them, in
  // order.
  std::vector<pid_t> rendered_main() {
    std::vector<pid_t> out;
    for (const auto& r : e2e::rendered_in(log()))
      if (r.label == "main" && r.address.rfind("http", 0) == 0) out.push_back(r.pid);
    return out;
  }

  // Kills the process of the main window's page, as a crash would. Only that one: the engine
  // ends the shell when a process it is still starting dies before it has said its pid.
  void kill_pages() {
    if (!CORVELIND_TEST_HOOKS_BUILT) {  // no process is named: all of them
      for (pid_t pid : e2e::web_processes_under(shell->pid())) ::kill(pid, SIGKILL);
      return;
    }
    auto pids = rendered_main();
    ASSERT_FALSE(pids.empty()) << "the shell's page has a web process\n" << log();
    auto web = e2e::web_processes_under(shell->pid());
    ASSERT_NE(std::find(web.begin(), web.end(), pids.back()), web.end()) << "it runs under the shell\n" << log();
    ::kill(pids.back(), SIGKILL);
  }

  static void figure(const std::string& what, double seconds) {
    std::cout << "[ figure   ] " << what << ": " << seconds << " s" << std::endl;
  }

  // The methods of the requests for the path, in order.
  std::vector<std::string> methods_of(const std::string& path) {
    std::vector<std::string> methods;
    for (const auto& r : site.requests())
      if (r.path == path) methods.push_back(r.method);
    return methods;
  }

  // What the site was asked, in order, for a failure's message.
  std::string requests() {
    std::string text = "the site was asked:\n";
    for (const auto& r : site.requests()) text += "  " + r.method + " " + r.path + "\n";
    return text;
  }
};

TEST_F(Recovery, AKilledPageLoadsAgainThreeTimesAMinuteAndAgainOnTheNextLaunch) {
  site.substitute("%NAVIGATE%", "no");
  launch();
  ASSERT_TRUE(site.wait_for_reports("main", 1)) << log();

  // The start page comes back, and its bridge answers.
  kill_pages();
  auto killed = Clock::now();
  ASSERT_TRUE(site.wait_for_reports("main", 2)) << log();
  figure("start page back after its web process was killed", seconds_since(killed));
  EXPECT_EQ(site.reports("main")[1]["channel"], (Json{{"ok", true}, {"value", "production"}}));

  // The page the window moved to on its own site is the one that comes back; the launch that
  // moved it starts the count anew.
  second_launch({.args = {"corvelind://nav?to=/mdt"}});
  ASSERT_TRUE(site.wait_for_reports("mdt-loaded", 1)) << log();
  const std::string reloaded = "[platform] window `main`: its page is loaded again: " + site.url("/mdt\n");
  kill_pages();
  killed = Clock::now();
  ASSERT_TRUE(site.wait_for_reports("mdt-loaded", 2)) << log();
  figure("page back after its web process was killed", seconds_since(killed));
  // The next ends come as soon as the page has a process again, so that they fall within the
  // minute however long a page takes to load on this machine.
  for (std::size_t n = 2; n <= 3; ++n) {
    const pid_t gone = rendered_main().back();
    kill_pages();
    ASSERT_TRUE(eventually([&] { return count(log(), reloaded) >= n && rendered_main().back() != gone; })) << log();
  }

  // A fourth end within the minute is left alone, until the user launches the shell again.
  kill_pages();
  ASSERT_TRUE(eventually([&] { return log().find("ended too often") != std::string::npos; })) << log();
  e2e::holds_for(3s, [&] { return count(log(), reloaded) == 3u; });
  EXPECT_EQ(count(log(), reloaded), 3u) << log();
  const std::size_t shown = site.reports("mdt-loaded").size();
  second_launch();
  ASSERT_TRUE(eventually([&] { return count(log(), reloaded) == 4; })) << log();
  ASSERT_TRUE(site.wait_for_reports("mdt-loaded", shown + 1)) << log();
  for (const auto& r : site.reports("mdt-loaded")) EXPECT_EQ(r["href"], site.url("/mdt"));

  auto text = log();
  EXPECT_EQ(count(text, "[platform] window `main`: the page's web process stopped (it crashed): "), 5u) << text;
  EXPECT_EQ(count(text, "[platform] window `main`: its page is loaded again: " + site.url("/select-department\n")), 1u)
      << text;
  EXPECT_EQ(count(text, "[platform] window `main`: its page is loaded again: " + site.url("/mdt\n")), 4u) << text;
  EXPECT_EQ(text.find("return="), std::string::npos) << "addresses are logged without their query";
  close_shell();
}

TEST_F(Recovery, AMainWindowStartedWhileTheSiteIsDownReachesItOnceItIsUp) {
  const int port = e2e::closed_port();
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  launch(against(origin));
  ASSERT_TRUE(eventually([&] { return log().find("the page cannot be reached") != std::string::npos; })) << log();
  // Tried again meanwhile, silently.
  const std::string unreachable = "[platform] window `main`: the page cannot be reached (Could not connect to "
                                  "127.0.0.1: Connection refused): " + origin +
                                  "/select-department; it is tried again until it loads\n";
  e2e::holds_for(4s, [&] { return count(log(), unreachable) == 1u; });
  EXPECT_EQ(count(log(), unreachable), 1u) << log();

  e2e::SiteServer up(e2e::site_root(), port);
  up.substitute("%NAVIGATE%", "no");
  auto opened = Clock::now();
  ASSERT_TRUE(eventually([&] {
    auto paths = up.requested_paths();
    return std::find(paths.begin(), paths.end(), "/select-department") != paths.end();
  })) << log();
  figure("site requested after its port opened", seconds_since(opened));
  auto main = up.wait_for_report("main");
  ASSERT_TRUE(main) << log();
  EXPECT_EQ((*main)["channel"], (Json{{"ok", true}, {"value", "production"}})) << "the bridge answers";
  e2e::holds_for(3s, [&] { return up.reports("main").size() == 1u; });
  EXPECT_EQ(up.reports("main").size(), 1u) << "no try after the page is in";
  close_shell();
}

TEST_F(Recovery, ASecondLaunchTriesAFailedLoadAtOnce) {
  ResettingSite broken;
  launch(against(broken.origin()));
  ASSERT_TRUE(eventually([&] { return !broken.requests().empty(); })) << log();
  // Tries 1, 2, 4 and 8 s apart, each wait counted from a failure: the fourth comes 15 s or
  // more after the first request, and the next 16 s after it. The launch follows the first
  // try past 15 s.
  const auto first = broken.requests().front();
  e2e::holds_for(std::chrono::duration_cast<std::chrono::milliseconds>(first + 15s - Clock::now()),
                 [&] { return shell->running(); });
  ASSERT_TRUE(eventually([&] { return broken.requests().back() > first + 15s; })) << log();
  auto before = broken.requests().size();
  auto asked = Clock::now();
  second_launch(against(broken.origin()));
  EXPECT_TRUE(eventually([&] { return broken.requests().size() > before; }, 10s)) << log();
  figure("site tried again after a second launch", seconds_since(asked));
  EXPECT_EQ(count(log(), "the page cannot be reached ("), 1u) << "one line for the failure, none for a try\n" << log();
  close_shell();
}

TEST_F(Recovery, ASecondLaunchWhileATryIsOnItsWayStartsOneAnew) {
  ResettingSite broken;
  launch(against(broken.origin()));
  // The first load has failed: the try a second later gets no answer and stays on its way.
  ASSERT_TRUE(eventually([&] { return log().find("the page cannot be reached") != std::string::npos; })) << log();
  broken.hold_next();
  ASSERT_TRUE(eventually([&] { return broken.holding(); })) << log();
  auto before = broken.requests().size();
  second_launch(against(broken.origin()));
  EXPECT_TRUE(eventually([&] { return broken.requests().size() > before; }, 10s)) << log();
  EXPECT_EQ(count(log(), "the page cannot be reached ("), 1u) << "one line for the failure, none for a try\n" << log();
  close_shell();
}

// A form is never sent again by the shell: the server may have acted on it before the
// connection dropped. The main page posts to the sign-in host (served from this machine: the
// shell runs in a mount namespace of its own whose hosts file names it) at a port that is
// closed, and the port opens.
TEST_F(Recovery, AFormWhoseLoadFailedIsNotSentAgainNorAskedForWithoutItsBody) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a hosts file of its own";
  ASSERT_EQ(::access(e2e::kUnshare, X_OK), 0) << "unshare is missing";
  const std::string host = config::build::kDiscordWebDomain;
  const int port = e2e::closed_port();
  const std::string form = "http://" + host + ":" + std::to_string(port) + "/outside.html";
  site.substitute("%NAVIGATE%", "steps");
  launch({.local_host = host});
  ASSERT_TRUE(site.wait_for_reports("main", 1)) << log();

  site.queue_step({{"step", "post"}, {"post", form + "?from=form"}});
  ASSERT_TRUE(eventually([&] { return log().find("the page cannot be reached (") != std::string::npos; })) << log();
  e2e::SiteServer up(e2e::site_root(), port);
  // Past the first tries of a page that is tried again, and of the second launch's.
  e2e::holds_for(4s, [&] { return up.requests().empty(); });
  second_launch();
  e2e::holds_for(4s, [&] { return up.requests().empty(); });

  for (const auto& r : up.requests()) ADD_FAILURE() << r.method << " " << r.path << "?" << r.query << "\n" << log();
  auto text = log();
  EXPECT_EQ(count(text, "[platform] window `main`: the page cannot be reached ("), 1u) << text;
  EXPECT_EQ(count(text, "): " + form + "; the form is not sent again by itself\n"), 1u) << text;
  close_shell();
}

// A form's answer is no page to ask for again: a reload would be a GET of the form's
// address. After its web process ended, the window's own page comes back instead.
TEST_F(Recovery, AKilledFormsAnswerIsNotAskedForAgainTheWindowsOwnPageIs) {
  site.substitute("%NAVIGATE%", "steps");
  launch();
  ASSERT_TRUE(site.wait_for_reports("main", 1)) << log();
  site.queue_step({{"step", "post"}, {"post", site.url("/mdt?from=form")}});
  ASSERT_TRUE(site.wait_for_reports("mdt-loaded", 1)) << log();

  kill_pages();
  ASSERT_TRUE(site.wait_for_reports("main", 2)) << log();
  e2e::holds_for(2s, [&] { return site.reports("mdt-loaded").size() == 1u; });
  EXPECT_EQ(site.reports("mdt-loaded").size(), 1u) << log();
  std::vector<std::string> asked;
  for (const auto& r : site.requests())
    if (r.path == "/mdt") asked.push_back(r.method);
  EXPECT_EQ(asked, std::vector<std::string>{"POST"}) << "the form once, and no GET of its address\n" << log();
  EXPECT_EQ(count(log(), "[platform] window `main`: its page is loaded again: " + site.url("/select-department\n")),
            1u)
      << log();
  close_shell();
}

TEST_F(Recovery, AnOverlayWhosePageWasKilledLoadsItAgain) {
  site.substitute("%NAVIGATE%", "steps");
  launch();
  ASSERT_TRUE(site.wait_for_reports("main", 1)) << log();
  auto before = e2e::web_processes_under(shell->pid());
  step("hud", "ensure_location_hud_overlay");
  ASSERT_TRUE(site.wait_for_reports("page-loaded", 1)) << log();

  std::vector<pid_t> hud;
  for (pid_t pid : e2e::web_processes_under(shell->pid()))
    if (std::find(before.begin(), before.end(), pid) == before.end()) hud.push_back(pid);
  // Where the windows share one web process, both pages come back.
  const bool shared = hud.empty();
  for (pid_t pid : shared ? e2e::web_processes_under(shell->pid()) : hud) ::kill(pid, SIGKILL);
  auto killed = Clock::now();
  ASSERT_TRUE(site.wait_for_reports("page-loaded", 2)) << log();
  figure(shared ? "overlay back after the shared web process was killed" : "overlay back after its web process was killed",
         seconds_since(killed));
  EXPECT_EQ(site.reports("page-loaded")[1]["href"], site.url("/mdt/location-hud?shell=desktop"));
  if (shared)
    EXPECT_TRUE(site.wait_for_reports("main", 2)) << log();
  else
    EXPECT_EQ(site.reports("main").size(), 1u) << "the main window kept its page";
  // A window opened after that is in the site's new process, as the ones that came back are.
  auto after = e2e::web_processes_under(shell->pid());
  step("mini", "toggle_mini_mdt_overlay");
  ASSERT_TRUE(site.wait_for_reports("page-loaded", 3)) << log();
  EXPECT_EQ(site.reports("page-loaded")[2]["href"], site.url("/mdt/mini-overlay?shell=desktop"));
  if (shared) {
    EXPECT_EQ(e2e::web_processes_under(shell->pid()), after) << log();
  }
  close_shell();
}

// A deploy: the site's proxy answers that the site is down for a moment, and the window
// asks again by itself, with the back-off.
TEST_F(Recovery, AWindowWhoseSiteIsDownForAMomentAsksAgainByItself) {
  site.substitute("%NAVIGATE%", "no");
  site.answer_status("/select-department", 503, 2);
  launch();
  ASSERT_TRUE(site.wait_for_reports("main", 1)) << log();
  EXPECT_EQ(methods_of("/select-department"), (std::vector<std::string>{"GET", "GET", "GET"})) << log();
  EXPECT_EQ(count(log(), "[platform] window `main`: the site is down (HTTP 503): " + site.url("/select-department") +
                             "; it is tried again until it loads\n"),
            1u)
      << log();
  EXPECT_EQ(count(log(), "the site is down ("), 1u) << "one line for the outage, none for a try\n" << log();
  e2e::holds_for(3s, [&] { return site.reports("main").size() == 1u; });
  EXPECT_EQ(site.reports("main").size(), 1u) << "no try after the page is in";
  close_shell();
}

// The wait the site asks for is honoured, up to the longest of the back-off, and a second
// launch asks at once.
TEST_F(Recovery, ASecondLaunchAsksASiteThatIsDownAgainAtOnce) {
  site.substitute("%NAVIGATE%", "no");
  site.answer_status("/select-department", 504, 1, {"Retry-After: 3600"});
  launch();
  ASSERT_TRUE(eventually([&] { return log().find("the site is down (HTTP 504)") != std::string::npos; })) << log();
  // Past the first tries of the back-off.
  e2e::holds_for(4s, [&] { return methods_of("/select-department").size() == 1u; });
  EXPECT_EQ(methods_of("/select-department").size(), 1u) << "the site asked for a longer wait\n" << log();
  auto asked = Clock::now();
  second_launch();
  // Asked well before the longest wait of the back-off would have ended.
  EXPECT_TRUE(eventually([&] { return methods_of("/select-department").size() > 1; }, 20s)) << log();
  ASSERT_TRUE(site.wait_for_reports("main", 1)) << log();
  figure("page back after a second launch while the site asked for a wait", seconds_since(asked));
  close_shell();
}

// A site in an outage that asks for no wait, or a short one: the window keeps to its back-off
// (tries at 0, 1, 3, 7, 15 and 31 s), and a second launch still asks at once.
struct RetryAfterCase {
  const char* name;
  const char* value;
};
void PrintTo(const RetryAfterCase& c, std::ostream* out) { *out << c.name; }

struct ShortRetryAfter : Recovery, ::testing::WithParamInterface<RetryAfterCase> {};

TEST_P(ShortRetryAfter, NeitherHastensTheBackOffNorHoldsUpASecondLaunch) {
  constexpr auto kOutage = 32s;
  constexpr std::size_t kMostTries = 8;
  const std::string page = "/select-department";
  site.substitute("%NAVIGATE%", "no");
  site.answer_status(page, 503, 1000, {std::string("Retry-After: ") + GetParam().value});
  launch();
  ASSERT_TRUE(eventually([&] { return !methods_of(page).empty(); })) << log();
  // A fault shows as more tries than the back-off makes in the outage's first 32 s.
  EXPECT_TRUE(e2e::holds_for(kOutage, [&] { return methods_of(page).size() <= kMostTries; })) << requests() << log();
  const std::size_t tried = methods_of(page).size();
  std::cout << "[ figure   ] requests in the first " << kOutage.count() << " s of the outage: " << tried << std::endl;

  site.answer_status(page, 503, 0);  // the site is back
  auto asked = Clock::now();
  second_launch();
  // Asked well before the back-off's next try, 32 s after its last.
  ASSERT_TRUE(site.wait_for_reports("main", 1, 20s)) << log();
  EXPECT_EQ(methods_of(page).size(), tried + 1) << requests();
  figure("page back after a second launch", seconds_since(asked));
  close_shell();
}

INSTANTIATE_TEST_SUITE_P(Outage, ShortRetryAfter,
                         ::testing::Values(RetryAfterCase{"NoWait", "0"},
                                           RetryAfterCase{"ADatePast", "Sun, 06 Nov 1994 08:49:37 GMT"},
                                           RetryAfterCase{"OneSecond", "1"}),
                         [](const ::testing::TestParamInfo<RetryAfterCase>& c) { return c.param.name; });

TEST_F(Recovery, AFormAnsweredThatTheSiteIsDownIsNotSentAgain) {
  site.substitute("%NAVIGATE%", "steps");
  launch();
  ASSERT_TRUE(site.wait_for_reports("main", 1)) << log();
  site.answer_status("/mdt", 503, 1);
  site.queue_step({{"step", "post"}, {"post", site.url("/mdt?from=form")}});
  ASSERT_TRUE(eventually([&] {
    return log().find("): " + site.url("/mdt") + "; the form is not sent again by itself\n") != std::string::npos;
  })) << log();
  // Past the first tries of a page that is tried again, and of the second launch's.
  const auto form_once = [&] { return methods_of("/mdt") == std::vector<std::string>{"POST"}; };
  e2e::holds_for(4s, form_once);
  second_launch();
  e2e::holds_for(3s, form_once);
  EXPECT_EQ(methods_of("/mdt"), std::vector<std::string>{"POST"}) << "the form once, and no GET of its address\n"
                                                                  << log();
  EXPECT_TRUE(site.reports("mdt-loaded").empty());
  EXPECT_EQ(count(log(), "[platform] window `main`: the site is down (HTTP 503): " + site.url("/mdt") +
                             "; the form is not sent again by itself\n"),
            1u)
      << log();
  close_shell();
}

// The engine's network process is killed under a window's top-frame load: as its first
// request reaches the site or halfway through the page's body, after a redirect, as a load
// moved to a view of its own for another origin reaches it, and as a form's answer comes,
// before it shows and once it does. The load fails with whatever the engine gives then (its
// own internal error before the document commits and after), and the window asks again, as
// after a network failure; a form it does not send again, nor ask for its address.
enum class Kill { AsItComes, HalfwayThroughTheBody };

struct NetworkProcessCase {
  const char* name;
  const char* path;     // the request the network process ends under
  Kill when;
  Json first;           // the main page's step that starts the load, or none for the main window's own
  const char* report;   // the kind of report the window's page sends once it is in
  const char* page;     // and the page it names, if any
  bool form;            // the load sends a form: it is not sent again, and its page stays
  bool to_sign_in_host = false;  // the load leaves for the sign-in host, another origin, and is
                                 // moved to a view of its own
  bool shown_first = false;  // the kill waits for the page to show: its document has committed
};

std::string network_case_name(const ::testing::TestParamInfo<NetworkProcessCase>& info) { return info.param.name; }
void PrintTo(const NetworkProcessCase& c, std::ostream* out) { *out << c.name; }

struct NetworkProcessEnds : Recovery, ::testing::WithParamInterface<NetworkProcessCase> {};

TEST_P(NetworkProcessEnds, UnderAWindowsLoadAndItsPageComesBack) {
  const auto& c = GetParam();
  site.substitute("%NAVIGATE%", "steps");
  std::atomic<pid_t> shell_pid{0};
  std::atomic<int> killed{0};
  auto kill = [&] {
    if (killed.load() || !shell_pid.load()) return;
    if (c.shown_first) {
      ASSERT_TRUE(site.wait_for_reports("long-shown", 1)) << "the page shows before its end is in";
    }
    for (pid_t pid : e2e::network_processes_under(shell_pid.load())) killed += ::kill(pid, SIGKILL) == 0;
  };
  // The sign-in host is served from this machine: the shell runs in a mount namespace of its
  // own whose hosts file names it.
  e2e::SiteServer sign_in{e2e::site_root()};
  e2e::SiteServer& server = c.to_sign_in_host ? sign_in : site;
  if (c.when == Kill::AsItComes)
    server.before_answer(c.path, kill);
  else
    server.mid_answer(c.path, kill);
  if (c.to_sign_in_host) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a hosts file of its own";
    ASSERT_EQ(::access(e2e::kUnshare, X_OK), 0) << "unshare is missing";
    const std::string host = config::build::kDiscordWebDomain;
    launch({.local_host = host});
    ASSERT_TRUE(site.wait_for_reports("main", 1)) << log();
    shell_pid = shell->pid();
    Json first = c.first;
    first["go"] = "http://" + host + ":" + std::to_string(sign_in.port()) + first["go"].get<std::string>();
    site.queue_step(first);
  } else if (!c.first.is_null()) {
    launch();
    ASSERT_TRUE(site.wait_for_reports("main", 1)) << log();
    shell_pid = shell->pid();
    site.queue_step(c.first);
  } else {
    shell_pid = launch().pid();
  }
  auto asked = Clock::now();
  if (c.form) {
    ASSERT_TRUE(eventually([&] { return log().find("; the form is not sent again by itself\n") != std::string::npos; }))
        << log() << requests();
    EXPECT_GE(killed.load(), 1) << "the network process was found under the shell";
    if (c.shown_first) {
      // The answer shown is the user's result: it stays, the engine's page not put in its place.
      const std::size_t seen = site.reports("long-still-shown").size();
      EXPECT_TRUE(site.wait_for_reports("long-still-shown", seen + 3)) << log();
    }
    // A launch tries a failing load at once.
    second_launch();
    // Past the first try of a page that is tried again.
    e2e::holds_for(3s, [&] { return methods_of(c.path) == std::vector<std::string>{"POST"}; });
    EXPECT_EQ(methods_of(c.path), std::vector<std::string>{"POST"}) << "the form once\n" << log();
    EXPECT_EQ(count(log(), "the page cannot be reached ("), 1u) << log();
    close_shell();
    return;
  }
  EXPECT_TRUE(server.wait_for_report(
      [&](const Json& r) { return r.value("kind", "") == c.report && r.value("page", "") == c.page; }))
      << log() << requests();
  figure("page back after the network process ended under its load", seconds_since(asked));
  EXPECT_GE(killed.load(), 1) << "the network process was found under the shell";
  EXPECT_EQ(count(log(), "the page cannot be reached ("), 1u) << "one line for the failure, none for a try\n" << log();
  EXPECT_NE(log().find("; it is tried again until it loads\n"), std::string::npos) << log();
  close_shell();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, NetworkProcessEnds,
    ::testing::Values(
        NetworkProcessCase{"MainWindow", "/select-department", Kill::AsItComes, nullptr, "main", "", false},
        NetworkProcessCase{"MainWindowHalfwayThroughItsPage", "/select-department", Kill::HalfwayThroughTheBody, nullptr,
                           "main", "", false},
        NetworkProcessCase{"Overlay", "/mdt/mini-overlay", Kill::AsItComes,
                           Json{{"step", "open"}, {"key", "toggle_mini_mdt_overlay"}}, "page-loaded", "mini-overlay",
                           false},
        NetworkProcessCase{"Redirected", "/mdt", Kill::AsItComes,
                           Json{{"step", "go"}, {"go", "/auth/redirect?to=%2Fmdt"}}, "mdt-loaded", "", false},
        NetworkProcessCase{"RedirectedHalfwayThroughItsPage", "/mdt", Kill::HalfwayThroughTheBody,
                           Json{{"step", "go"}, {"go", "/auth/redirect?to=%2Fmdt"}}, "mdt-loaded", "", false},
        NetworkProcessCase{"MovedToTheSignInHost", "/outside.html", Kill::AsItComes,
                           Json{{"step", "leave"}, {"go", "/outside.html?from=main"}}, "outside", "", false, true},
        NetworkProcessCase{"Form", "/mdt", Kill::AsItComes, Json{{"step", "post"}, {"post", "/mdt?from=form"}},
                           "mdt-loaded", "", true},
        // Under 512 bytes the engine holds an answer back until it is all in: it never shows.
        NetworkProcessCase{"FormsShortAnswerHalfwayThrough", "/mdt", Kill::HalfwayThroughTheBody,
                           Json{{"step", "post"}, {"post", "/mdt?from=form"}}, "mdt-loaded", "", true},
        NetworkProcessCase{"FormsLongAnswerShownHalfwayThrough", "/mdt/long", Kill::HalfwayThroughTheBody,
                           Json{{"step", "post"}, {"post", "/mdt/long?from=form"}}, "long-loaded", "", true, false, true},
        NetworkProcessCase{"LongPageShownHalfwayThrough", "/mdt/long", Kill::HalfwayThroughTheBody,
                           Json{{"step", "go"}, {"go", "/mdt/long"}}, "long-loaded", "", false, false, true}),
    network_case_name);

// The browser opener's program bears the name of the engine's network process, and the real
// one ends while the opener runs: the opener's own end while a load is on its way is no end of
// the engine's, and the load that the next launch stops is not asked for again.
TEST_F(Recovery, NoChildOfTheShellsIsTakenForTheEnginesNetworkProcessWhateverItsName) {
  const auto browser = dir.path / "WebKitNetworkProcess";
  const auto browser_may_end = dir.path / "browser-may-end";
  {
    std::ofstream script(browser);
    script << "#!/bin/sh\nwhile [ ! -e '" << browser_may_end.string() << "' ]; do sleep 0.05; done\n";
  }
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  site.substitute("%NAVIGATE%", "steps");
  auto& shell = launch({.env = {{"BROWSER", browser.string()}}});
  ASSERT_TRUE(site.wait_for_reports("main", 1)) << log();
  const auto engines = e2e::network_processes_under(shell.pid());
  ASSERT_FALSE(engines.empty()) << "the engine's network process runs under the shell";
  EXPECT_EQ(step("open", "open_system_url", {{"url", "https://example.com/sign-in"}}),
            (Json{{"ok", true}, {"value", nullptr}}));
  // The opener's program runs under the shell, named as the engine's network process is.
  pid_t opened = 0;
  ASSERT_TRUE(eventually([&] {
    for (pid_t pid : e2e::network_processes_under(shell.pid()))
      if (e2e::read_file("/proc/" + std::to_string(pid) + "/cmdline").find(browser.string()) != std::string::npos)
        opened = pid;
    return opened != 0;
  })) << log();

  // The engine's ends; the page's polls start another, and a step is queued only then, so
  // that none is lost with the first.
  for (pid_t pid : engines) ::kill(pid, SIGKILL);
  ASSERT_TRUE(eventually([&] {
    for (pid_t pid : e2e::network_processes_under(shell.pid()))
      if (pid != opened && std::find(engines.begin(), engines.end(), pid) == engines.end()) return true;
    return false;
  })) << log();

  // A load on its way while the opener ends, then stopped by the next launch's link.
  std::atomic<bool> may_answer{false};
  site.before_answer("/mdt", [&] { eventually([&] { return may_answer.load(); }); });
  site.queue_step({{"step", "go"}, {"go", "/mdt"}});
  ASSERT_TRUE(eventually([&] { return !methods_of("/mdt").empty(); })) << log();
  std::ofstream{browser_may_end};
  ASSERT_TRUE(eventually([&] {
    auto stat = e2e::process_stat(opened);
    return !stat || stat->state == 'Z';
  }));
  second_launch({.args = {"corvelind://nav?to=/select-department"}});
  ASSERT_TRUE(site.wait_for_reports("main", 2)) << log();
  may_answer = true;
  EXPECT_EQ(log().find("the engine's network process ended"), std::string::npos) << log();
  EXPECT_TRUE(e2e::holds_for(3s, [&] { return methods_of("/mdt").size() == 1; })) << requests() << log();
  close_shell();
}

}  // namespace
