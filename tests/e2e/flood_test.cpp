// An outside page in the main window that calls the shell with huge messages and would
// answer its storage reads with huge texts, while a site page in another window keeps
// calling and push-to-talk keeps reaching it. The sign-in host is served from this machine:
// the shell runs in a mount namespace of its own whose hosts file names it.
#include <gtest/gtest.h>
#include <unistd.h>


#include "config/build_settings.h"
#include "e2e_support.h"
#include "shell_fixture.h"

using namespace std::chrono_literals;
using e2e::Json;

namespace {

constexpr const char* kXdotool = "/usr/bin/xdotool";

struct Flood : e2e::ShellOnItsOwnDisplay {
  Flood() : ShellOnItsOwnDisplay(1280, 800) {}
  e2e::SiteServer outside{e2e::site_root()};

  void SetUp() override {
    ShellOnItsOwnDisplay::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a hosts file of its own";
    ASSERT_EQ(::access(kXdotool, X_OK), 0) << "xdotool is missing (scripts/bootstrap.sh --test installs it)";
    ASSERT_EQ(::access(e2e::kUnshare, X_OK), 0) << "unshare is missing";

    site.substitute("%NAVIGATE%", "steps");
    site.substitute("%PTT%", "no");
    site.substitute("%HUD_CALLS%", "yes");
    launch({.local_host = config::build::kDiscordWebDomain});
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), kXdotool);
    e2e::Child tool(args, {{"DISPLAY", display}}, dir.path / "xdotool.log");
    ASSERT_EQ(tool.wait(e2e::kBound), 0) << e2e::read_file(dir.path / "xdotool.log");
    // Keys apart in time, as a hand gives them.
    EXPECT_TRUE(e2e::holds_for(150ms, [&] { return shell->running(); })) << log();
  }

  // Waits until the site has sent at least count reports of the kind.
  std::vector<Json> wait_for(const std::string& kind, std::size_t count) {
    site.wait_for_reports(kind, count);
    return site.reports(kind);
  }
};

TEST_F(Flood, AnOutsidePageCostsTheShellNothingWhileASitePageKeepsWorking) {
  ASSERT_TRUE(site.wait_for_report("main")) << log();
  site.queue_step({{"step", "hud"}, {"key", "ensure_location_hud_overlay"}, {"args", Json::object()}});
  ASSERT_TRUE(site.wait_for_report([](const Json& r) { return r.value("kind", "") == "did"; })) << log();
  auto oversized = site.wait_for_report("hud-oversized");
  ASSERT_TRUE(oversized) << log();
  // A granted page's call past the bound is refused in its own process.
  EXPECT_EQ((*oversized)["result"], (Json{{"ok", false}, {"error", "the call is larger than 72 MiB"}}));

  // The main window leaves for the sign-in host, whose page floods.
  const std::string flood =
      "http://" + std::string(config::build::kDiscordWebDomain) + ":" + std::to_string(outside.port()) + "/flood.html";
  site.queue_step({{"step", "leave"}, {"go", flood}});
  auto started = outside.wait_for_report("flood-started");
  ASSERT_TRUE(started) << log();
  ASSERT_TRUE(outside.wait_for_report([](const Json& r) { return r.value("round", 0) >= 3; })) << log();

  // Push-to-talk reaches the site page through the flood, every press and every release.
  const std::size_t calls_before = site.reports("hud-call").size();
  for (int i = 0; i < 3; ++i) {
    xdotool({"keydown", "grave"});
    xdotool({"keyup", "grave"});
  }
  auto ptt = wait_for("hud-ptt", 6);
  std::vector<std::string> types;
  for (const auto& r : ptt) types.push_back(r["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"mdt-radio-ptt-start", "mdt-radio-ptt-stop", "mdt-radio-ptt-start",
                                             "mdt-radio-ptt-stop", "mdt-radio-ptt-start", "mdt-radio-ptt-stop"}))
      << log();

  // The site page's calls go on being answered as before.
  auto calls = wait_for("hud-call", calls_before + 10);
  ASSERT_GE(calls.size(), calls_before + 10) << log();
  for (const auto& r : calls) EXPECT_EQ(r["result"], (Json{{"ok", true}, {"value", "production"}})) << r.dump();

  // The outside page was never asked for its storage, and its calls met the access check's refusal.
  auto done = outside.wait_for_report("flood-done");
  ASSERT_TRUE(done) << log();
  EXPECT_EQ((*done)["polled"], 0) << "the poll reached a page of another origin";
  EXPECT_EQ((*done)["answers"], (Json{"Command get_desktop_site_channel not allowed by ACL"}));

  close_shell();
}

}  // namespace
