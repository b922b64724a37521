// The shell on an X server of the test's own, so that its windows and keys meet no other test's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "config/build_settings.h"
#include "e2e_support.h"

namespace e2e {

struct ShellOnItsOwnDisplay : ::testing::Test {
  ShellOnItsOwnDisplay(int width, int height) : xserver(dir.path / "xvfb.log", width, height) {}

  // The environment of a shell on this display, with its data folder made.
  std::map<std::string, std::string> shell_environment() {
    std::filesystem::create_directories(dir.path / "data" / config::build::kBundleIdentifier);
    auto env = session_environment(dir.path, site.origin());
    env["DISPLAY"] = display;
    env["WAYLAND_DISPLAY"] = "";
    return env;
  }
  std::string log() { return read_file(dir.path / "shell.log"); }

  TempDir dir;
  SiteServer site{site_root()};
  XServer xserver;
  std::unique_ptr<Child> shell;
  std::string display = xserver.display();
};

}  // namespace e2e
