// Push-to-talk in the real program: X11's input on a display of the test's own, keys and
// buttons pressed with xdotool, the events the page receives, and the key the page stores.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/build_settings.h"
#include "e2e_support.h"

using namespace std::chrono_literals;
using e2e::Json;

namespace {

constexpr const char* kXdotool = "/usr/bin/xdotool";

struct PushToTalk : ::testing::Test {
  e2e::TempDir dir;
  e2e::SiteServer site{e2e::site_root()};
  // Keys pressed here reach the whole display: a display of its own keeps them from the
  // windows of other tests.
  e2e::XServer xserver{dir.path / "xvfb.log", 1280, 800};
  std::unique_ptr<e2e::Child> shell;
  std::string display = xserver.display();

  void SetUp() override {
    if (!e2e::have_display()) GTEST_SKIP() << "no DISPLAY";
    ASSERT_EQ(::access(kXdotool, X_OK), 0) << "xdotool is missing (scripts/bootstrap.sh --test installs it)";
    ASSERT_FALSE(display.empty()) << "no Xvfb display could be started";

    site.substitute("%PTT%", "yes");
    site.substitute("%NAVIGATE%", "no");
    std::filesystem::create_directories(dir.path / "data" / config::build::kBundleIdentifier);
    auto env = e2e::session_environment(dir.path, site.origin());
    env["DISPLAY"] = display;
    env["WAYLAND_DISPLAY"] = "";
    shell = std::make_unique<e2e::Child>(std::vector<std::string>{CORVELIND_BINARY_PATH}, env, dir.path / "shell.log");
  }

  std::string log() { return e2e::read_file(dir.path / "shell.log"); }

  void expect_log_line(const std::string& line, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (log().find(line + "\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    ASSERT_NE(log().find(line + "\n"), std::string::npos) << "no line `" << line << "`; the shell said:\n" << log();
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), kXdotool);
    e2e::Child tool(args, {{"DISPLAY", display}}, dir.path / "xdotool.log");
    ASSERT_EQ(tool.wait(10s), 0) << e2e::read_file(dir.path / "xdotool.log");
    std::this_thread::sleep_for(150ms);
  }

  std::vector<Json> ptt_reports() {
    std::vector<Json> out;
    for (const auto& r : site.reports())
      if (r.value("kind", "") == "ptt") out.push_back(r);
    return out;
  }

  void expect_events(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;  // a loaded machine is slow
    while (ptt_reports().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    ASSERT_EQ(ptt_reports().size(), count) << log();
  }
};

TEST_F(PushToTalk, TheBoundKeyAndButtonReachThePageOnceEachAndTheStoredKeyTakesOver) {
  ASSERT_TRUE(site.wait_for_report("main", 30s).has_value()) << log();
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
  std::this_thread::sleep_for(1s);

  std::vector<std::string> types;
  for (const auto& r : ptt_reports()) types.push_back(r["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"mdt-radio-ptt-start", "mdt-radio-ptt-stop", "mdt-radio-ptt-start",
                                             "mdt-radio-ptt-stop", "mdt-radio-ptt-start", "mdt-radio-ptt-stop"}))
      << log();
  // The key still reaches the focused program: X11 lets the shell observe, not hold back.
  EXPECT_NE(log().find("accessibility trusted (exe: "), std::string::npos) << log();
}

}  // namespace
