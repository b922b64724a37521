// The shell on an X server of the test's own, so that its windows and keys meet no other test's.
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
#include <thread>
#include <vector>

#include "config/build_settings.h"
#include "e2e_support.h"

namespace e2e {

// A test's own folder and fixture site, and the one shell it keeps in `shell`.
struct ShellAndSite : ::testing::Test {
  std::filesystem::path data_dir() { return dir.path / "data" / config::build::kBundleIdentifier; }
  // The output of the one shell a test keeps in `shell`.
  std::string log() { return read_file(dir.path / "shell.log"); }

  // One command called by the main page (which runs the steps the site queues); its answer
  // as the page received it.
  Json step(const Json& step) {
    site.queue_step(step);
    auto done = site.wait_for_report(
        [&](const Json& r) { return r.value("kind", "") == "did" && r.value("step", "") == step["step"]; },
        kBound);
    EXPECT_TRUE(done) << "step " << step.dump() << " got no answer; the shell said:\n" << log();
    return done ? (*done)["result"] : Json::object();
  }
  Json step(const std::string& name, const std::string& key, Json args = Json::object()) {
    return step(Json{{"step", name}, {"key", key}, {"args", std::move(args)}});
  }

  TempDir dir;
  SiteServer site{site_root()};
  std::unique_ptr<Child> shell;
};

struct ShellOnItsOwnDisplay : ShellAndSite {
  ShellOnItsOwnDisplay(int width, int height) : xserver(dir.path / "xvfb.log", width, height) {}
  // The programs end before their display does.
  ~ShellOnItsOwnDisplay() override {
    children.clear();
    shell.reset();
  }

  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no DISPLAY";
    ASSERT_FALSE(display.empty()) << "no X server of its own could be started";
    // This process's own X calls (a close request) go to the same server.
    ::setenv("DISPLAY", display.c_str(), 1);
  }

  // The environment of a shell on this display, with its data folder made.
  std::map<std::string, std::string> shell_environment() {
    std::filesystem::create_directories(data_dir());
    auto env = session_environment(dir.path, site.origin());
    env["DISPLAY"] = display;
    env["WAYLAND_DISPLAY"] = "";
    return env;
  }

  // A program started in the shell's environment, with overrides; its output is log_of(n),
  // n counting the programs started so far.
  Child& spawn(std::vector<std::string> argv, std::map<std::string, std::string> overrides = {}) {
    auto env = shell_environment();
    for (auto& [k, v] : overrides) env[k] = v;
    auto output = dir.path / ("shell-" + std::to_string(children.size()) + ".log");
    children.push_back(std::make_unique<Child>(argv, env, output));
    return *children.back();
  }
  std::string log_of(std::size_t i = 0) { return read_file(dir.path / ("shell-" + std::to_string(i) + ".log")); }

  Json expect_report(const std::string& kind, std::chrono::milliseconds timeout = kBound) {
    auto r = site.wait_for_report(kind, timeout);
    EXPECT_TRUE(r.has_value()) << "no report `" << kind << "`; the shell said:\n" << log_of();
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

  void close_main_window(Child& shell_child) {
    bool sent = false;
    for (int i = 0; i < 50 && !(sent = request_close_of_windows_of(shell_child.pid(), "Corvelind MDT")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(sent) << "the main window is titled \"Corvelind MDT\"";
  }

  XServer xserver;
  std::vector<std::unique_ptr<Child>> children;
  std::string display = xserver.display();
};

}  // namespace e2e
