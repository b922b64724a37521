// The one way an end-to-end test starts a shell: a fixture with the test's own folder and
// fixture site, whose `launch` starts every program the test runs in the shell's
// environment, each writing to shell-N.log (N counting its launches). ShellOnItsOwnDisplay
// gives that environment an X server of the test's own, so that its windows and keys meet
// no other test's.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "e2e_support.h"

namespace e2e {

// How a program is launched: the build's shell unless told otherwise.
struct Launch {
  std::vector<std::string> args;  // after the program
  // Over the shell's environment; an empty value removes the variable.
  std::map<std::string, std::string> env;
  // A host name that resolves to this machine: the program runs in a mount namespace of
  // its own whose hosts file names it (needs root and unshare).
  std::string local_host;
  std::string program = CORVELIND_BINARY_PATH;
};

// A test's own folder and fixture site, and the programs it launches; `shell` is the first.
struct ShellAndSite : ::testing::Test {
  // The programs end before the site and the folder go.
  ~ShellAndSite() override { children.clear(); }

  std::filesystem::path data_dir() { return dir.path / "data" / config::build::kBundleIdentifier; }

  // The environment a launch starts from: a desktop session of the test's own under its
  // folder, with the fixture site as the shell's site.
  virtual std::map<std::string, std::string> shell_environment() {
    std::filesystem::create_directories(data_dir());
    return session_environment(dir.path, site.origin());
  }

  Child& launch(Launch how = {}) {
    auto env = shell_environment();
    for (auto& [k, v] : how.env) env[k] = v;
    const auto output = dir.path / ("shell-" + std::to_string(children.size()) + ".log");
    std::vector<std::string> argv{how.program};
    argv.insert(argv.end(), how.args.begin(), how.args.end());
    children.push_back(how.local_host.empty() ? std::make_unique<Child>(argv, env, output)
                                              : start_with_local_host(argv, how.local_host, env, dir.path, output));
    if (!shell) shell = children.back().get();
    return *children.back();
  }

  // A second launch, which hands what it was given to the running shell and ends with 0.
  void second_launch(Launch how = {}) {
    auto& second = launch(std::move(how));
    EXPECT_EQ(second.wait(kBound), 0) << "the running shell answers; the launch said:\n" << log(second);
  }

  // The output of the n-th launch, or of a launched program.
  std::string log(std::size_t n = 0) { return read_file(dir.path / ("shell-" + std::to_string(n) + ".log")); }
  std::string log(const Child& launched) { return read_file(launched.output()); }

  // One command called by the main page (which runs the steps the site queues); its answer
  // as the page received it.
  Json step(const Json& step) {
    site.queue_step(step);
    auto done = site.wait_for_report(
        [&](const Json& r) { return r.value("kind", "") == "did" && r.value("step", "") == step["step"]; });
    EXPECT_TRUE(done) << "step " << step.dump() << " got no answer; the shell said:\n" << log();
    return done ? (*done)["result"] : Json::object();
  }
  Json step(const std::string& name, const std::string& key, Json args = Json::object()) {
    return step(Json{{"step", name}, {"key", key}, {"args", std::move(args)}});
  }

  Json expect_report(const std::string& kind) {
    auto r = site.wait_for_report(kind);
    EXPECT_TRUE(r.has_value()) << "no report `" << kind << "`; the shell said:\n" << log();
    return r.value_or(Json::object());
  }
  bool reported(const std::string& kind) { return !site.reports(kind).empty(); }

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

  // The window manager's close request to the shell's main window, once it is there.
  void close_main_window(Child& which) {
    EXPECT_TRUE(eventually([&] { return request_close_of_windows_of(which.pid(), "Corvelind MDT"); }))
        << "the main window is titled \"Corvelind MDT\"";
  }
  // Closing the main window ends the shell with status 0.
  void close_shell(Child& which) {
    close_main_window(which);
    EXPECT_EQ(which.wait(kBound), 0) << log(which);
  }
  void close_shell() {
    ASSERT_TRUE(shell) << "no shell was launched";
    close_shell(*shell);
  }

  TempDir dir;
  SiteServer site{site_root()};
  std::vector<std::unique_ptr<Child>> children;
  Child* shell = nullptr;
};

struct ShellOnItsOwnDisplay : ShellAndSite {
  ShellOnItsOwnDisplay(int width, int height) : xserver(dir.path / "xvfb.log", width, height) {}
  // The programs end before their display does.
  ~ShellOnItsOwnDisplay() override { children.clear(); }

  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no DISPLAY";
    ASSERT_FALSE(display.empty()) << "no X server of its own could be started";
    // This process's own X calls (a close request) go to the same server.
    ::setenv("DISPLAY", display.c_str(), 1);
  }

  std::map<std::string, std::string> shell_environment() override {
    auto env = ShellAndSite::shell_environment();
    env["DISPLAY"] = display;
    env["WAYLAND_DISPLAY"] = "";
    return env;
  }

  XServer xserver;
  std::string display = xserver.display();
};

}  // namespace e2e
