// The site's windows in one web process, each with its own page, scripts and calls, and pages
// of another host in processes of their own. Which process renders a document is read from
// the shell's log (builds with test hooks name it for every document of a top frame) and
// checked against /proc. The sign-in host is served from this machine: the shell runs in a
// mount namespace of its own whose hosts file names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <set>

#include "config/build_settings.h"
#include "e2e_support.h"
#include "shell_fixture.h"

using namespace std::chrono_literals;
using e2e::Json;

namespace {

using e2e::Rendered;

struct SharedProcess : e2e::ShellOnItsOwnDisplay {
  SharedProcess() : ShellOnItsOwnDisplay(1920, 1080) {}
  e2e::SiteServer outside{e2e::site_root()};

  std::string outside_origin() const {
    return "http://" + std::string(config::build::kDiscordWebDomain) + ":" + std::to_string(outside.port());
  }

  void SetUp() override {
    ShellOnItsOwnDisplay::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!CORVELIND_TEST_HOOKS_BUILT) GTEST_SKIP() << "built without CORVELIND_TEST_HOOKS: no process is named";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a hosts file of its own";
    ASSERT_EQ(::access(e2e::kUnshare, X_OK), 0) << "unshare is missing";
    site.substitute("%NAVIGATE%", "steps");
    site.substitute("%PROBE%", "yes");
    // The HUD leaves for the sign-in host through a redirect of the site's.
    site.substitute("%HUD_LEAVES%", site.url("/auth/redirect?to=" + outside_origin() + "/outside.html"));
    launch({.local_host = config::build::kDiscordWebDomain});
    ASSERT_TRUE(site.wait_for_report("main")) << log();
  }

  std::vector<Rendered> rendered() { return e2e::rendered_in(log()); }

  // The process that rendered the window's last document at this address, waiting for it.
  pid_t process_of(const std::string& label, const std::string& address) {
    pid_t pid = 0;
    if (e2e::eventually([&] {
          auto all = rendered();
          for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->label == label && it->address == address) return (pid = it->pid) != 0;
          return false;
        }))
      return pid;
    ADD_FAILURE() << "no process was named for " << label << " at " << address << "\n" << log();
    return 0;
  }

  // The site's redirects the main page's frames were sent through so far.
  int frames_redirected() const {
    int n = 0;
    for (const auto& r : site.requests()) n += r.path == "/auth/redirect";
    return n;
  }

  // A web process the shell started, at any depth under it.
  bool web_process_of_shell(pid_t pid) {
    auto all = e2e::web_processes_under(shell->pid());
    return std::find(all.begin(), all.end(), pid) != all.end();
  }
};

TEST_F(SharedProcess, TheSitesWindowsShareAProcessEachWithItsOwnPageAndOtherHostsGetTheirOwn) {
  for (const char* key : {"ensure_gps_hud_overlay", "ensure_location_hud_overlay", "toggle_radio_overlay"})
    EXPECT_EQ(step({{"step", key}, {"key", key}}), (Json{{"ok", true}, {"value", true}})) << key;
  // The main page calls while the three pages do; each window hears its own answers.
  site.queue_step({{"step", "burst"}, {"burst", "get_desktop_site_channel"}});
  auto main_burst = site.wait_for_report("burst");
  ASSERT_TRUE(main_burst) << log();
  EXPECT_EQ((*main_burst)["answers"], (Json{Json{{"ok", true}, {"value", "production"}}.dump()}));

  struct Page {
    const char* label;
    bool menu_blocked;  // by the window's own start script
  };
  const Page pages[] = {{"gps-hud", true}, {"location-hud", false}, {"radio-overlay", true}};
  const pid_t shared = process_of("main", site.url("/select-department"));
  ASSERT_GT(shared, 0);
  EXPECT_TRUE(web_process_of_shell(shared)) << shared;
  std::optional<Json> misspelled;
  for (const auto& page : pages) {
    SCOPED_TRACE(page.label);
    auto probe = site.wait_for_report(
        [&](const Json& r) { return r.value("kind", "") == "probe" && r.value("page", "") == page.label; });
    ASSERT_TRUE(probe) << log();
    EXPECT_EQ((*probe)["background"], "transparent");
    EXPECT_EQ((*probe)["menu_blocked"], page.menu_blocked);
    // One answer, the same for every call, and never the main page's.
    ASSERT_EQ((*probe)["answers"].size(), 1u) << probe->dump();
    EXPECT_EQ((*probe)["answers"][0].get<std::string>().find("production"), std::string::npos) << probe->dump();
    EXPECT_EQ(process_of(page.label, site.url(std::string("/mdt/") + page.label)), shared);
  }
  // The main window keeps its own background.
  EXPECT_EQ((*site.wait_for_report("main"))["background"], "rgb(4, 5, 7)");

  // The location HUD went on to the sign-in host through a redirect, and the main window goes
  // there itself: each in a process that renders no page of the site, where the page's calls
  // are refused as before.
  site.queue_step({{"step", "leave"}, {"go", outside_origin() + "/outside.html?from=main"}});
  std::set<pid_t> outside_processes;
  for (const char* label : {"location-hud", "main"}) {
    SCOPED_TRACE(label);
    pid_t pid = process_of(label, outside_origin() + "/outside.html");
    EXPECT_NE(pid, shared);
    EXPECT_TRUE(web_process_of_shell(pid)) << pid;
    outside_processes.insert(pid);
  }
  EXPECT_EQ(outside_processes.size(), 2u) << "each window that left has a process of its own";
  ASSERT_TRUE(outside.wait_for_report([](const Json& r) { return r.value("kind", "") == "outside"; })) << log();
  auto outside_reports = outside.wait_for_report(
      [&](const Json& r) { return r.value("kind", "") == "outside" && r.value("href", "").find("from=main") != std::string::npos; });
  ASSERT_TRUE(outside_reports) << log();
  // Each window left before its request did: the sign-in host heard each page asked for once.
  std::map<std::string, int> asked;
  for (const auto& path : outside.requested_paths()) ++asked[path];
  EXPECT_EQ(asked["/outside.html"], 2) << log();
  for (const auto& r : outside.reports()) {
    if (r.value("kind", "") != "outside") continue;
    EXPECT_EQ(r["result"], (Json{{"ok", false}, {"error", "Command get_desktop_site_channel not allowed by ACL"}}))
        << r.dump();
  }
  for (const auto& r : rendered()) {
    const bool site_page = r.address.rfind(site.origin(), 0) == 0;
    if (outside_processes.count(r.pid)) {
      EXPECT_FALSE(site_page) << r.label << " " << r.address;
    }
    if (r.pid == shared) {
      EXPECT_TRUE(site_page || r.address.rfind("about:", 0) == 0) << r.label << " " << r.address;
    }
  }
  // The HUDs that stayed are still served in the shared process.
  EXPECT_EQ(process_of("gps-hud", site.url("/mdt/gps-hud")), shared);

  close_shell();
}

// A form the main page sends to the sign-in host, straight or through a redirect of the site's
// that keeps its method.
struct FormCase {
  const char* name;
  bool through_the_site;
};

std::string form_case_name(const ::testing::TestParamInfo<FormCase>& info) { return info.param.name; }
void PrintTo(const FormCase& form, std::ostream* out) { *out << form.name; }

struct FormFromTheSharedProcess : SharedProcess, ::testing::WithParamInterface<FormCase> {};

TEST_P(FormFromTheSharedProcess, ReachesTheSignInHostOnceWithItsBodyInAProcessOfItsOwn) {
  EXPECT_EQ(step({{"step", "gps"}, {"key", "ensure_gps_hud_overlay"}}), (Json{{"ok", true}, {"value", true}}));
  const pid_t shared = process_of("main", site.url("/select-department"));
  ASSERT_EQ(process_of("gps-hud", site.url("/mdt/gps-hud")), shared);

  const std::string there = outside_origin() + "/outside.html?from=form";
  const bool through_the_site = GetParam().through_the_site;
  site.queue_step({{"step", "post"}, {"post", through_the_site ? site.url("/auth/redirect-307?to=" + there) : there}});
  ASSERT_TRUE(outside.wait_for_report(
      [](const Json& r) {
        return r.value("kind", "") == "outside" && r.value("href", "").find("from=form") != std::string::npos;
      }))
      << log();
  const pid_t pid = process_of("main", outside_origin() + "/outside.html");
  EXPECT_NE(pid, shared);
  EXPECT_TRUE(web_process_of_shell(pid)) << pid;
  for (const auto& r : rendered()) {
    if (r.pid != shared) continue;
    EXPECT_TRUE(r.address.rfind(site.origin(), 0) == 0 || r.address.rfind("about:", 0) == 0)
        << r.label << " " << r.address;
  }
  // The sign-in host heard the form once, as the engine sends it: after a redirect to another
  // origin its Origin is "null".
  std::vector<e2e::Request> forms;
  for (const auto& r : outside.requests())
    if (r.path == "/outside.html") forms.push_back(r);
  ASSERT_EQ(forms.size(), 1u) << log();
  EXPECT_EQ(forms[0].method, "POST");
  EXPECT_EQ(forms[0].query, "from=form");
  EXPECT_EQ(forms[0].body, "unit=7");
  EXPECT_EQ(forms[0].headers["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(forms[0].headers["origin"], through_the_site ? "null" : site.origin());
  if (through_the_site) {
    int redirects = 0;
    for (const auto& r : site.requests())
      if (r.path == "/auth/redirect-307") {
        ++redirects;
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.body, "unit=7");
      }
    EXPECT_EQ(redirects, 1);
  }
  // The page there is of another host: its calls are refused, and the HUD stays where it was.
  auto report = outside.wait_for_report("outside");
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["result"],
            (Json{{"ok", false}, {"error", "Command get_desktop_site_channel not allowed by ACL"}}));
  EXPECT_EQ(process_of("gps-hud", site.url("/mdt/gps-hud")), shared);

  EXPECT_TRUE(e2e::request_close_of_windows_of(shell->pid(), "Corvelind MDT"));
  EXPECT_EQ(shell->wait(e2e::kBound), 0) << log();
}

INSTANTIATE_TEST_SUITE_P(Ways, FormFromTheSharedProcess,
                         ::testing::Values(FormCase{"Straight", false}, FormCase{"ThroughARedirectOfTheSite", true}),
                         form_case_name);

TEST_F(SharedProcess, KillingTheSharedProcessBringsEveryWindowItRenderedBack) {
  site.substitute("%PROBE%", "no");
  const char* labels[] = {"main", "gps-hud", "location-hud", "radio-overlay"};
  for (const char* key : {"ensure_gps_hud_overlay", "ensure_location_hud_overlay", "toggle_radio_overlay"})
    EXPECT_EQ(step({{"step", key}, {"key", key}}), (Json{{"ok", true}, {"value", true}})) << key;
  const pid_t shared = process_of("main", site.url("/select-department"));
  for (const char* label : labels)
    ASSERT_EQ(process_of(label, site.url(std::string(label) == "main" ? "/select-department" : std::string("/mdt/") + label)),
              shared)
        << label;
  ASSERT_TRUE(web_process_of_shell(shared));
  const std::size_t seen = rendered().size();
  ASSERT_EQ(::kill(shared, SIGKILL), 0);

  // Each window loads its page again, and they share a process again.
  std::map<std::string, pid_t> back;
  e2e::eventually([&] {
    auto all = rendered();
    for (std::size_t n = seen; n < all.size(); ++n)
      if (all[n].address.rfind(site.origin(), 0) == 0) back[all[n].label] = all[n].pid;
    return back.size() == std::size(labels);
  });
  ASSERT_EQ(back.size(), std::size(labels)) << log();
  for (const auto& [label, pid] : back) {
    EXPECT_NE(pid, shared) << label;
    EXPECT_EQ(pid, back["main"]) << label << "\n" << log();
  }
  EXPECT_TRUE(web_process_of_shell(back["main"]));
  // The main page runs again, and its calls are answered as before.
  auto mains = [&] {
    std::vector<Json> out;
    for (const auto& r : site.reports())
      if (r.value("kind", "") == "main") out.push_back(r);
    return out;
  };
  e2e::eventually([&] { return mains().size() >= 2; });
  ASSERT_EQ(mains().size(), 2u) << log();
  EXPECT_EQ(mains()[1]["channel"], mains()[0]["channel"]);
  close_shell();
}

// The window's page is slow to answer, and meanwhile the old page's frames are sent through a
// redirect of the site's to the sign-in host: the window lands on the page it was sent to,
// in the site's process, and nothing of the sign-in host is its document on the way.
TEST_F(SharedProcess, FramesRedirectedOutWhileTheWindowLoadsLeaveItOnThePageItWasSentTo) {
  const pid_t shared = process_of("main", site.url("/select-department"));
  const std::string framed = outside_origin() + "/outside.html?from=frame";
  site.before_answer("/mdt", [&] {
    // The first byte waits until frames have been redirected, and some more.
    e2e::eventually([&] { return frames_redirected() >= 3; });
    (void)e2e::holds_for(1s, [&] { return site.reports("mdt-loaded").empty(); });
  });
  site.queue_step({{"step", "frames"}, {"frames", site.url("/auth/redirect?to=" + framed)}, {"go", site.url("/mdt")}});
  ASSERT_TRUE(site.wait_for_report("mdt-loaded")) << log();
  EXPECT_GE(frames_redirected(), 3) << "frames were redirected while the window loaded";
  EXPECT_EQ(process_of("main", site.url("/mdt")), shared);
  for (const auto& r : rendered()) {
    if (r.label != "main") continue;
    EXPECT_TRUE(r.address.rfind(site.origin(), 0) == 0 || r.address.rfind("about:", 0) == 0) << r.address << "\n"
                                                                                              << log();
  }
  close_shell();
}

// The window's own load is redirected while the old page's frames are sent through a
// redirect of the site's to the sign-in host: the window goes where its own redirect goes, or
// stays where it was when that one is refused, and never to where the frames were sent.
struct OwnRedirectCase {
  const char* name;
  bool refused;  // the window's redirect goes to a site address the window may not show
};

std::string own_redirect_case_name(const ::testing::TestParamInfo<OwnRedirectCase>& info) { return info.param.name; }
void PrintTo(const OwnRedirectCase& own, std::ostream* out) { *out << own.name; }

struct OwnRedirectAmongFrames : SharedProcess, ::testing::WithParamInterface<OwnRedirectCase> {};

TEST_P(OwnRedirectAmongFrames, TheWindowLandsWhereItsOwnLoadGoesAndNeverWhereItsFramesWereSent) {
  const pid_t shared = process_of("main", site.url("/select-department"));
  const bool refused = GetParam().refused;
  // The log names a document by its path: the window's page there and the frames' have
  // paths of their own.
  const std::string own_page = outside_origin() + "/outside";
  const std::string own = refused ? site.url("/dashboard-case") : own_page + "?from=main";
  const std::string framed_page = outside_origin() + "/outside.html";
  const std::string framed = framed_page + "?from=frame";
  site.redirect("/mdt/own-redirect", own);
  // The window's own redirect waits until each frame has been redirected and sent on again.
  site.before_answer("/mdt/own-redirect", [&] { e2e::eventually([&] { return frames_redirected() >= 6; }); });
  site.queue_step(
      {{"step", "frames"}, {"frames", site.url("/auth/redirect?to=" + framed)}, {"go", site.url("/mdt/own-redirect")}});

  auto outside_report = [&](const char* from, bool top) {
    return [from, top](const Json& r) {
      return r.value("kind", "") == "outside" && r.value("top", !top) == top &&
             r.value("href", "").find(std::string("from=") + from) != std::string::npos;
    };
  };
  if (refused) {
    // Once the window's load has ended, the frames go on to the sign-in host in their page.
    ASSERT_TRUE(outside.wait_for_report(outside_report("frame", false))) << log();
    for (const auto& path : site.requested_paths()) EXPECT_NE(path, "/dashboard-case");
  } else {
    ASSERT_TRUE(outside.wait_for_report(outside_report("main", true))) << log();
    const pid_t moved = process_of("main", own_page);
    EXPECT_NE(moved, shared);
    EXPECT_TRUE(web_process_of_shell(moved)) << moved;
  }
  EXPECT_GE(frames_redirected(), 6) << "frames were redirected while the window loaded";
  std::vector<std::string> shown;
  for (const auto& r : rendered())
    if (r.label == "main") shown.push_back(r.address);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), refused ? site.url("/select-department") : own_page) << log();
  EXPECT_EQ(std::find(shown.begin(), shown.end(), framed_page), shown.end()) << log();
  for (const auto& r : outside.reports()) EXPECT_FALSE(outside_report("frame", true)(r)) << r.dump();

  close_shell();
}

INSTANTIATE_TEST_SUITE_P(Ways, OwnRedirectAmongFrames,
                         ::testing::Values(OwnRedirectCase{"Refused", true}, OwnRedirectCase{"OutToTheSignInHost", false}),
                         own_redirect_case_name);

// A gateway's answer that the sign-in host is down is that host's page, not the site's outage:
// the window shows it and asks nothing again.
TEST_F(SharedProcess, AGatewaysAnswerOfAnotherOriginIsItsPageAndNotTheSitesOutage) {
  outside.answer_status("/outside.html", 503, 1);
  site.queue_step({{"step", "leave"}, {"go", outside_origin() + "/outside.html?from=main"}});
  // Its document is in by the time the log names its process: the answer was judged before.
  const pid_t shown = process_of("main", outside_origin() + "/outside.html");
  EXPECT_GT(shown, 0);
  const std::string text = log();
  EXPECT_EQ(text.find("the site is down"), std::string::npos) << text;
  EXPECT_EQ(text.find("tried again"), std::string::npos) << text;
  EXPECT_TRUE(outside.reports("outside").empty()) << "the page is the gateway's";
  close_shell();
}

// A window that moved to a view of its own for the sign-in host: when that view's process
// ends, the view the window shows loads the window's own page again.
TEST_F(SharedProcess, AWindowThatMovedComesBackWhenItsOwnProcessEnds) {
  site.queue_step({{"step", "leave"}, {"go", outside_origin() + "/outside.html?from=main"}});
  const pid_t moved = process_of("main", outside_origin() + "/outside.html");
  ASSERT_GT(moved, 0);
  ASSERT_NE(moved, process_of("main", site.url("/select-department")));
  ASSERT_TRUE(outside.wait_for_report("outside")) << log();
  ASSERT_EQ(::kill(moved, SIGKILL), 0);
  ASSERT_TRUE(site.wait_for_reports("main", 2)) << log();
  EXPECT_EQ((*site.wait_for_report("main"))["channel"], (Json{{"ok", true}, {"value", "production"}}));
  const std::string text = log();
  EXPECT_EQ(text.find("CRITICAL"), std::string::npos) << text;
  EXPECT_NE(text.find("[platform] window `main`: its page is loaded again: " + site.url("/select-department\n")),
            std::string::npos)
      << text;
  close_shell();
}

}  // namespace
