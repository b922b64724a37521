// Push-to-talk in the real program: X11's input on a display of the test's own, keys and
// buttons pressed with xdotool, the events the page receives, and the key the page stores.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "config/build_settings.h"
#include "e2e_support.h"
#include "shell_fixture.h"

using namespace std::chrono_literals;
using e2e::Json;

namespace {

constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr const char* kSetxkbmap = "/usr/bin/setxkbmap";
// The X keycodes of keys by their place (X's evdev keycodes): xdotool presses a number as
// that keycode, where a key name would be looked up in the layout.
constexpr const char* kKeyLeftOfOne = "49";
constexpr const char* kKeyAboveQ = "10";
constexpr const char* kKeyOfQ = "24";
constexpr const char* kEvdevUp = "111";
constexpr const char* kXfree86Up = "98";

// Keys pressed here reach the whole display: a display of its own keeps them from the
// windows of other tests.
struct PushToTalk : e2e::ShellOnItsOwnDisplay {
  PushToTalk() : ShellOnItsOwnDisplay(1280, 800) {}

  void SetUp() override {
    ShellOnItsOwnDisplay::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(::access(kXdotool, X_OK), 0) << "xdotool is missing (scripts/bootstrap.sh --test installs it)";
  }

  // The keys the page stores, one after each stop it receives.
  void start_shell(const std::string& next_keys) {
    site.substitute("%PTT%", "yes");
    site.substitute("%PTT_KEYS%", next_keys);
    site.substitute("%NAVIGATE%", "no");
    launch();
  }

  // The line has been written at least `times` times.
  void expect_log_line(const std::string& line, int times = 1) {
    const auto count = [&] {
      const auto text = log();
      int n = 0;
      for (auto at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) ++n;
      return n;
    };
    ASSERT_TRUE(e2e::eventually([&] { return count() >= times; }))
        << "no line `" << line << "` (" << times << " times); the shell said:\n" << log();
  }

  // Sets the display's keyboard, as a user's desktop does. Only while the shell is
  // connected: a display whose last client leaves starts over with its default keyboard.
  void setxkbmap(std::vector<std::string> args) {
    args.insert(args.begin(), kSetxkbmap);
    e2e::Child tool(args, {{"DISPLAY", display}}, dir.path / "setxkbmap.log");
    ASSERT_EQ(tool.wait(e2e::kBound), 0) << e2e::read_file(dir.path / "setxkbmap.log");
  }

  // The key at an X keycode, down and up.
  void press(const char* keycode) {
    ASSERT_NO_FATAL_FAILURE(xdotool({"keydown", keycode}));
    ASSERT_NO_FATAL_FAILURE(xdotool({"keyup", keycode}));
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), kXdotool);
    e2e::Child tool(args, {{"DISPLAY", display}}, dir.path / "xdotool.log");
    ASSERT_EQ(tool.wait(e2e::kBound), 0) << e2e::read_file(dir.path / "xdotool.log");
    // Keys apart in time, as a hand gives them.
    EXPECT_TRUE(e2e::holds_for(150ms, [&] { return shell->running(); })) << log();
  }

  std::vector<Json> ptt_reports() {
    std::vector<Json> out;
    for (const auto& r : site.reports())
      if (r.value("kind", "") == "ptt") out.push_back(r);
    return out;
  }

  void expect_events(std::size_t count) {
    e2e::eventually([&] { return ptt_reports().size() >= count; });
    ASSERT_EQ(ptt_reports().size(), count) << log();
  }
  // No more events come for a while than the page has had.
  void expect_no_more_events(std::size_t count) {
    ASSERT_TRUE(e2e::holds_for(1s, [&] { return ptt_reports().size() == count; })) << ptt_reports().size() << " events\n"
                                                                                  << log();
  }

  // In the order the page saw them: each report is its own request, and two in flight may
  // arrive the other way round.
  std::vector<std::string> report_types() {
    auto reports = ptt_reports();
    std::stable_sort(reports.begin(), reports.end(),
                     [](const Json& a, const Json& b) { return a.value("n", 0) < b.value("n", 0); });
    std::vector<std::string> types;
    for (const auto& r : reports) types.push_back(r["type"]);
    return types;
  }
};

TEST_F(PushToTalk, TheBoundKeyAndButtonReachThePageOnceEachAndTheStoredKeyTakesOver) {
  start_shell("MouseButton3,F5");
  ASSERT_TRUE(site.wait_for_report("main").has_value()) << log();
  expect_log_line("[corvelind-ptt/macos] bind set to \"`\" -> Some(Key(50))");
  expect_log_line("[corvelind-ptt/macos] event tap active on main run loop (PTT keys swallowed)");

  // The backquote key, with its key repeating while held.
  xdotool({"keydown", "grave"});
  xdotool({"keydown", "grave"});
  xdotool({"keyup", "grave"});
  ASSERT_NO_FATAL_FAILURE(expect_events(2));

  // The page stored "MouseButton3" after that stop; the poll brings it within a second.
  expect_log_line("[corvelind-ptt/macos] bind set to \"MouseButton3\" -> Some(Mouse(2))");
  xdotool({"mousedown", "2"});
  xdotool({"mouseup", "2"});
  ASSERT_NO_FATAL_FAILURE(expect_events(4));

  // Then "F5": the old key no longer starts anything, the new one does.
  expect_log_line("[corvelind-ptt/macos] bind set to \"F5\" -> Some(Key(96))");
  xdotool({"key", "grave"});
  xdotool({"mousedown", "2"});
  xdotool({"mouseup", "2"});
  xdotool({"keydown", "F5"});
  xdotool({"keyup", "F5"});
  ASSERT_NO_FATAL_FAILURE(expect_events(6));
  ASSERT_NO_FATAL_FAILURE(expect_no_more_events(6));

  EXPECT_EQ(report_types(), (std::vector<std::string>{"mdt-radio-ptt-start", "mdt-radio-ptt-stop", "mdt-radio-ptt-start",
                                             "mdt-radio-ptt-stop", "mdt-radio-ptt-start", "mdt-radio-ptt-stop"}))
      << log();
  // The key still reaches the focused program: X11 lets the shell observe, not hold back.
  EXPECT_NE(log().find("accessibility trusted (exe: "), std::string::npos) << log();
}

// A binding names a place on the keyboard: on a German and then a French layout, set while
// the shell runs, the default binding is the key left of 1, "Digit1" the key above Q, and "q"
// the key where the US layout prints Q, not the key a layout prints q on. A keyboard whose
// keycodes name other keys is followed too.
TEST_F(PushToTalk, KeysAreTheirPlacesOnEveryLayout) {
  ASSERT_EQ(::access(kSetxkbmap, X_OK), 0) << "setxkbmap is missing (scripts/bootstrap.sh --test installs it)";
  start_shell("Digit1,Backquote,Digit1,q,ArrowUp");
  ASSERT_TRUE(site.wait_for_report("main").has_value()) << log();
  ASSERT_NO_FATAL_FAILURE(expect_log_line("[corvelind-ptt/macos] bind set to \"`\" -> Some(Key(50))"));
  ASSERT_NO_FATAL_FAILURE(expect_log_line("[corvelind-ptt/macos] event tap active on main run loop (PTT keys swallowed)"));

  // German: the key left of 1 prints a dead circumflex.
  ASSERT_NO_FATAL_FAILURE(setxkbmap({"-layout", "de"}));
  ASSERT_NO_FATAL_FAILURE(press(kKeyLeftOfOne));
  ASSERT_NO_FATAL_FAILURE(expect_events(2));
  ASSERT_NO_FATAL_FAILURE(expect_log_line("[corvelind-ptt/macos] bind set to \"Digit1\" -> Some(Key(18))"));
  ASSERT_NO_FATAL_FAILURE(press(kKeyAboveQ));
  ASSERT_NO_FATAL_FAILURE(expect_events(4));
  ASSERT_NO_FATAL_FAILURE(expect_log_line("[corvelind-ptt/macos] bind set to \"Backquote\" -> Some(Key(50))"));

  // French: the key above Q prints an ampersand, the digit only with Shift.
  ASSERT_NO_FATAL_FAILURE(setxkbmap({"-layout", "fr"}));
  ASSERT_NO_FATAL_FAILURE(press(kKeyLeftOfOne));
  ASSERT_NO_FATAL_FAILURE(expect_events(6));
  ASSERT_NO_FATAL_FAILURE(expect_log_line("[corvelind-ptt/macos] bind set to \"Digit1\" -> Some(Key(18))", 2));
  ASSERT_NO_FATAL_FAILURE(press(kKeyAboveQ));
  ASSERT_NO_FATAL_FAILURE(expect_events(8));
  ASSERT_NO_FATAL_FAILURE(expect_log_line("[corvelind-ptt/macos] bind set to \"q\" -> Some(Key(12))"));

  // xdotool finds the key that the French layout prints q on; the bound key is Q's place,
  // where French prints a.
  xdotool({"key", "q"});
  ASSERT_NO_FATAL_FAILURE(expect_no_more_events(8));
  ASSERT_NO_FATAL_FAILURE(press(kKeyOfQ));
  ASSERT_NO_FATAL_FAILURE(expect_events(10));
  ASSERT_NO_FATAL_FAILURE(expect_log_line("[corvelind-ptt/macos] bind set to \"ArrowUp\" -> Some(Key(126))"));

  // The older keycode set puts the up arrow at another keycode, and the shell reads it anew.
  ASSERT_NO_FATAL_FAILURE(setxkbmap({"-layout", "us", "-keycodes", "xfree86"}));
  ASSERT_NO_FATAL_FAILURE(press(kEvdevUp));
  ASSERT_NO_FATAL_FAILURE(expect_no_more_events(10));
  ASSERT_NO_FATAL_FAILURE(press(kXfree86Up));
  ASSERT_NO_FATAL_FAILURE(expect_events(12));
  ASSERT_NO_FATAL_FAILURE(expect_no_more_events(12));
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i) {
    expected.push_back("mdt-radio-ptt-start");
    expected.push_back("mdt-radio-ptt-stop");
  }
  EXPECT_EQ(report_types(), expected) << log();
}

// The main window goes to the sign-in host (served from this machine: the shell runs in a
// mount namespace of its own whose hosts file names it) and back. No page of another origin,
// and no view without a page yet, is asked for the site's stored key: the key is never bound
// anew, and every page on the way hears it.
TEST_F(PushToTalk, TheSitesKeyHoldsWhileTheMainWindowIsOnTheSignInHostAndBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a hosts file of its own";
  ASSERT_EQ(::access(e2e::kUnshare, X_OK), 0) << "unshare is missing";
  e2e::SiteServer outside{e2e::site_root()};
  const std::string outside_page = "http://" + std::string(config::build::kDiscordWebDomain) + ":" +
                                   std::to_string(outside.port()) + "/outside.html";
  // The sign-in page is slow to answer: the window's fresh view has no page for a while.
  outside.before_answer("/outside.html", [&] {
    (void)e2e::holds_for(3s, [&] { return outside.reports("outside").empty(); });
  });
  site.substitute("%PTT%", "yes");
  site.substitute("%PTT_KEYS%", "u");  // what the page stores after a stop: the key it has
  site.substitute("%NAVIGATE%", "steps");
  launch({.local_host = config::build::kDiscordWebDomain});
  ASSERT_TRUE(site.wait_for_report("main").has_value()) << log();
  ASSERT_EQ(step("key", "sync_radio_ptt_key", {{"key", "u"}}), (Json{{"ok", true}, {"value", nullptr}}));
  ASSERT_EQ(step("radio", "toggle_radio_overlay"), (Json{{"ok", true}, {"value", true}}));
  ASSERT_TRUE(site.wait_for_report("page-loaded").has_value()) << log();
  ASSERT_NO_FATAL_FAILURE(expect_log_line("[corvelind-ptt/macos] bind set to \"u\" -> Some(Key(32))"));
  const auto binds = [&] {
    std::size_t n = 0;
    const auto text = log();
    for (auto at = text.find("bind set to"); at != std::string::npos; at = text.find("bind set to", at + 1)) ++n;
    return n;
  };
  // Past a poll that has read the key the page stored.
  ASSERT_TRUE(e2e::holds_for(2s, [&] { return shell->running(); })) << log();
  const std::size_t bound = binds();

  // Each press is heard by the window's page wherever it is, and by the overlay.
  auto heard = [&](const e2e::SiteServer& server, const std::string& page) {
    std::vector<std::string> types;
    for (const auto& r : server.reports("ptt"))
      if (r.value("page", "main") == page) types.push_back(r["type"]);
    return types;
  };
  auto wait_heard = [&](const e2e::SiteServer& server, const std::string& page, std::size_t count) {
    e2e::eventually([&] { return heard(server, page).size() >= count; });
    EXPECT_EQ(heard(server, page).size(), count) << page << "\n" << log();
  };
  ASSERT_NO_FATAL_FAILURE(press("30"));  // the key of u
  wait_heard(site, "main", 2);
  wait_heard(site, "radio-overlay", 2);

  site.queue_step({{"step", "leave"}, {"go", outside_page + "?back=" + site.url("/select-department")}});
  ASSERT_TRUE(outside.wait_for_report("outside")) << log();
  // Polls while the sign-in page is shown.
  EXPECT_TRUE(e2e::holds_for(2s, [&] { return binds() == bound; })) << "the key was bound anew\n" << log();
  ASSERT_NO_FATAL_FAILURE(press("30"));
  wait_heard(outside, "outside", 2);
  wait_heard(site, "radio-overlay", 4);

  // The sign-in page went back to the site after its stop.
  ASSERT_TRUE(site.wait_for_reports("main", 2)) << log();
  EXPECT_TRUE(e2e::holds_for(2s, [&] { return binds() == bound; })) << "the key was bound anew\n" << log();
  ASSERT_NO_FATAL_FAILURE(press("30"));
  wait_heard(site, "main", 4);
  wait_heard(site, "radio-overlay", 6);
  EXPECT_EQ(binds(), bound) << "the key was bound anew\n" << log();
}

}  // namespace
