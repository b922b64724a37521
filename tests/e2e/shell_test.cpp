// The shell itself (the corvelind program) in real WebKit, on the fixture site.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "config/build_settings.h"
#include "e2e_support.h"

using namespace std::chrono_literals;
using e2e::Json;

namespace {

struct Shell : ::testing::Test {
  e2e::TempDir dir;
  e2e::SiteServer site{e2e::site_root()};
  e2e::SiteServer foreign{e2e::site_root()};
  std::vector<std::unique_ptr<e2e::Child>> children;

  void SetUp() override {
    if (!e2e::have_display()) GTEST_SKIP() << "no DISPLAY";
    site.substitute("%FRAME_PORT%", std::to_string(foreign.port()));
    // The start-up log goes to a folder that exists; the shell never makes it.
    std::filesystem::create_directories(data_dir());
    auto run = dir.path / "run";
    std::filesystem::create_directories(run);
    ::chmod(run.c_str(), 0700);
  }

  std::filesystem::path data_dir() { return dir.path / "data" / config::build::kBundleIdentifier; }

  e2e::Child& start(std::vector<std::string> args = {}, std::map<std::string, std::string> overrides = {}) {
    args.insert(args.begin(), CORVELIND_BINARY_PATH);
    return spawn(std::move(args), std::move(overrides));
  }

  // The environment of a desktop session of the test's own.
  e2e::Child& spawn(std::vector<std::string> argv, std::map<std::string, std::string> overrides = {}) {
    std::map<std::string, std::string> env = {{"CORVELIND_RADIO_URL", site.origin()},
                                              {"CORVELIND_PLATFORM", ""},
                                              {"XDG_RUNTIME_DIR", (dir.path / "run").string()},
                                              {"XDG_DATA_HOME", (dir.path / "data").string()},
                                              {"XDG_CACHE_HOME", (dir.path / "cache").string()},
                                              {"XDG_CONFIG_HOME", (dir.path / "config").string()},
                                              {"HOME", dir.path.string()},
                                              {"BROWSER", "/bin/true"}};
    for (auto& [k, v] : overrides) env[k] = v;
    auto log = dir.path / ("shell-" + std::to_string(children.size()) + ".log");
    children.push_back(std::make_unique<e2e::Child>(argv, env, log));
    return *children.back();
  }

  std::string log_of(std::size_t i = 0) { return e2e::read_file(dir.path / ("shell-" + std::to_string(i) + ".log")); }

  Json expect_report(const std::string& kind, std::chrono::milliseconds timeout = 30s) {
    auto r = site.wait_for_report(kind, timeout);
    EXPECT_TRUE(r.has_value()) << "no report `" << kind << "`; the shell said:\n" << log_of();
    return r.value_or(Json::object());
  }

  bool reported(const std::string& kind) {
    for (const auto& r : site.reports())
      if (r.value("kind", "") == kind) return true;
    return false;
  }

  // The messages of the start-up log, without their timestamps.
  std::vector<std::string> startup_log() {
    std::vector<std::string> lines;
    std::ifstream in(data_dir() / "startup.log");
    for (std::string line; std::getline(in, line);) {
      auto end = line.find("] ");
      lines.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return lines;
  }

  void close_main_window(e2e::Child& shell) {
    bool sent = false;
    for (int i = 0; i < 50 && !(sent = e2e::request_close_of_windows_of(shell.pid(), "Corvelind MDT")); ++i)
      std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(sent) << "the main window is titled \"Corvelind MDT\"";
  }
};

TEST_F(Shell, TheMainWindowRunsTheSiteInsideTheShellAndCloseEndsIt) {
  auto& shell = start();
  Json r = expect_report("main");
  EXPECT_EQ(r["href"], site.url("/select-department?return=/mdt&shell=desktop"));

  // The bridge script's globals and key handling: this is no Mac, so every key reaches the page.
  EXPECT_EQ(r["desktop_shell"], true);
  EXPECT_EQ(r["host_ptt"], true);
  ASSERT_FALSE(r["is_mac"].get<bool>());
  EXPECT_FALSE(r.contains("macos_native_ptt")) << "left unset off a Mac";
  EXPECT_EQ(r["keys"], (Json{"keydown:Backquote", "keydown:Backquote:repeat", "keyup:Backquote", "keydown:KeyA"}));
  EXPECT_EQ(r["background"], "rgb(4, 5, 7)");

  EXPECT_EQ(r["channel"], (Json{{"ok", true}, {"value", "production"}}));
  EXPECT_EQ(r["lens"], (Json{{"ok", false}, {"error", "Command toggle_tessor_lens_overlay not allowed by ACL"}}));
  EXPECT_EQ(r["misspelled"], (Json{{"ok", false}, {"error", "Command get_desktop_site_chanel not allowed by ACL"}}));
  EXPECT_EQ(r["unknown_module_command"], (Json{{"ok", false}, {"error", "Command register_listener not found"}}));
  EXPECT_EQ(r["window_open"], "null");

  auto frame = foreign.wait_for_report("frame", 20s);
  ASSERT_TRUE(frame.has_value()) << log_of();
  EXPECT_EQ((*frame)["own_call"],
            (Json{{"ok", false}, {"error", "Command get_desktop_site_channel not allowed by ACL"}}));

  // A refused page leaves the window where it was; the site root sends it to the sign-in page.
  Json after = expect_report("after-dashboard");
  EXPECT_EQ(after["path"], "/select-department");
  Json auth = expect_report("auth-discord");
  EXPECT_EQ(auth["href"], site.url("/auth/discord"));
  EXPECT_TRUE(auth["shell"].get<bool>());
  EXPECT_FALSE(reported("dashboard-loaded"));
  EXPECT_FALSE(reported("popup-loaded"));
  for (const auto& path : site.requested_paths()) EXPECT_NE(path, "/popup.html") << "window.open loads nothing";

  close_main_window(shell);
  EXPECT_EQ(shell.wait(20s), 0) << log_of();
  auto log = startup_log();
  EXPECT_EQ(log, (std::vector<std::string>{"setup start", "main window created", "setup complete"})) << log_of();
}

TEST_F(Shell, ASecondLaunchHandsItsLinkToTheRunningShell) {
  site.substitute("%NAVIGATE%", "no");
  auto& first = start();
  expect_report("main");
  auto& second = start({"corvelind://nav?to=/mdt"});
  EXPECT_EQ(second.wait(20s), 0) << log_of(1);
  Json mdt = expect_report("mdt-loaded");
  EXPECT_EQ(mdt["href"], site.url("/mdt"));
  auto log = startup_log();
  EXPECT_NE(std::find(log.begin(), log.end(), "single-instance relaunch"), log.end());
  EXPECT_EQ(std::count(log.begin(), log.end(), "setup start"), 1) << "the second launch never reaches setup";
  close_main_window(first);
  EXPECT_EQ(first.wait(20s), 0) << log_of();
}

// The words of a desktop entry's Exec value with %u given the link (quoting and field codes
// as desktop environments read them; the install step writes no other codes).
std::vector<std::string> exec_words(const std::string& exec, const std::string& link) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted && c == '\\' && i + 1 < exec.size()) {
      word += exec[++i];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any || !word.empty()) words.push_back(word);
      word.clear();
      any = false;
    } else if (c == '%' && !quoted && i + 1 < exec.size()) {
      const char code = exec[++i];
      if (code == '%') word += '%';
      if (code == 'u') word += link;
      any = true;
    } else {
      word += c;
    }
  }
  if (any || !word.empty()) words.push_back(word);
  return words;
}

TEST_F(Shell, ALinkOpenedThroughTheDesktopEntryReachesTheRunningShellOnce) {
  site.substitute("%NAVIGATE%", "no");
  auto& install = spawn({"/bin/bash", std::string(CORVELIND_SOURCE_DIR) + "/scripts/install-desktop.sh", CORVELIND_BINARY_PATH});
  ASSERT_EQ(install.wait(30s), 0) << log_of(0);
  auto& query = spawn({"/bin/sh", "-c", "xdg-mime query default x-scheme-handler/corvelind >&2"});
  ASSERT_EQ(query.wait(30s), 0);
  EXPECT_EQ(log_of(1), "corvelind.desktop\n") << "the desktop's own tools name the entry as the handler";

  std::string exec;
  std::ifstream entry(dir.path / "data" / "applications" / "corvelind.desktop");
  for (std::string line; std::getline(entry, line);)
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
  const auto argv = exec_words(exec, "corvelind://nav?to=/mdt");
  ASSERT_EQ(argv, (std::vector<std::string>{CORVELIND_BINARY_PATH, "corvelind://nav?to=/mdt"})) << exec;

  auto& first = start();
  expect_report("main");
  auto& opened = spawn(argv);
  EXPECT_EQ(opened.wait(20s), 0) << log_of(3);
  Json mdt = expect_report("mdt-loaded");
  EXPECT_EQ(mdt["href"], site.url("/mdt"));
  std::this_thread::sleep_for(2s);
  std::size_t loads = 0;
  for (const auto& r : site.reports()) loads += r.value("kind", "") == "mdt-loaded";
  EXPECT_EQ(loads, 1u) << "the link is handled once";
  auto log = startup_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "single-instance relaunch"), 1);
  close_main_window(first);
  EXPECT_EQ(first.wait(20s), 0) << log_of(2);
}

TEST(ShellWithoutDisplay, SaysSoInOneLineAndFails) {
  e2e::TempDir dir;
  auto run = dir.path / "run";
  std::filesystem::create_directories(run);
  ::chmod(run.c_str(), 0700);
  auto log = dir.path / "shell.log";
  e2e::Child shell({CORVELIND_BINARY_PATH},
                   {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"CORVELIND_PLATFORM", ""},
                    {"XDG_RUNTIME_DIR", run.string()}, {"HOME", dir.path.string()}},
                   log);
  auto status = shell.wait(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_EQ(e2e::read_file(log),
            "[corvelind-startup] FATAL: Corvelind failed to start: no display is available "
            "(neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
}

}  // namespace
