// The shell's windows on the screens users have, read back from the X server and from the
// pages: HiDPI screens whatever their font DPI.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "e2e_support.h"
#include "shell_fixture.h"

using e2e::Json;

namespace {

// A HiDPI set-up: the environment of the session's programs, the X resources' font DPI, and
// the XSettings an XSettings daemon gives (none when empty).
struct HiDpi {
  const char* name;
  std::map<std::string, std::string> env;
  int xft_dpi;
  const char* xsettings;
  int scale;  // the device pixel ratio the screen has
};

void PrintTo(const HiDpi& h, std::ostream* out) { *out << h.name; }

const HiDpi kHiDpi[] = {
    {"Scale2Dpi192", {{"GDK_SCALE", "2"}}, 192, "", 2},
    {"Scale2Dpi192DpiScaleHalf", {{"GDK_SCALE", "2"}, {"GDK_DPI_SCALE", "0.5"}}, 192, "", 2},
    // As a GNOME session gives it: the window scale, and the DPI before it.
    {"XSettingsScale2", {}, 96, "Gdk/WindowScalingFactor 2\nGdk/UnscaledDPI 98304\nXft/DPI 196608\n", 2},
    {"Scale1Dpi192", {}, 192, "", 1},
};

// A 4K screen: at scale 2 it is 1920x1080 logical pixels, where every window fits.
struct OnHiDpiScreen : e2e::ShellOnItsOwnDisplay, ::testing::WithParamInterface<HiDpi> {
  OnHiDpiScreen() : ShellOnItsOwnDisplay(3840, 2160) {}

  void SetUp() override {
    ShellOnItsOwnDisplay::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const HiDpi& h = GetParam();
    e2e::run_on_display(display, "sh -c 'echo Xft.dpi: " + std::to_string(h.xft_dpi) + " | xrdb -merge'");
    ASSERT_NE(e2e::run_on_display(display, "xrdb -query").find("Xft.dpi:\t" + std::to_string(h.xft_dpi)), std::string::npos);
    if (*h.xsettings) {
      const auto config = dir.path / "xsettingsd.conf";
      std::ofstream(config) << h.xsettings;
      const auto xsettings_log = dir.path / "xsettingsd.log";
      xsettings = std::make_unique<e2e::Child>(std::vector<std::string>{"/usr/bin/xsettingsd", "-c", config.string()},
                                               std::map<std::string, std::string>{{"DISPLAY", display}}, xsettings_log);
      ASSERT_TRUE(e2e::eventually([&] {
        return e2e::read_file(xsettings_log).find("Took ownership") != std::string::npos;
      })) << "xsettingsd did not start (scripts/bootstrap.sh --test installs it):\n" << e2e::read_file(xsettings_log);
    }
    site.substitute("%NAVIGATE%", "steps");
    site.substitute("%LAYOUT%", "yes");
    launch({.env = h.env});
    ASSERT_TRUE(site.wait_for_report("main")) << log();
  }

  // The layout a page of the shell reported, by page.
  Json layout_of(const std::string& page) {
    auto r = site.wait_for_report([&](const Json& j) {
      return j.value("kind", "") == "layout" && j.value("page", "") == page &&
             j.value("href", "").find("bare") == std::string::npos;
    });
    EXPECT_TRUE(r) << page << " reported no layout:\n" << log();
    return r.value_or(Json::object());
  }

  std::unique_ptr<e2e::Child> xsettings;
};

const Json kTrue = {{"ok", true}, {"value", true}};

TEST_P(OnHiDpiScreen, PagesLayOutAtTheirWindowsLogicalSizeAtTheScreensPixelRatio) {
  const HiDpi& h = GetParam();
  ASSERT_EQ(step("gps", "ensure_gps_hud_overlay"), kTrue);
  ASSERT_EQ(step("phone", "toggle_phone_overlay"), kTrue);
  // The window's logical size, in CSS pixels; at the screen's ratio, so that text is drawn at
  // the device's resolution.
  const std::pair<const char*, Json> windows[] = {
      {"main", {{"width", 1200}, {"height", 800}}},
      {"gps-hud", {{"width", 220}, {"height", 220}}},
      {"phone-overlay", {{"width", 350}, {"height", 720}}},
  };
  for (const auto& [page, size] : windows) {
    Json seen = layout_of(page);
    EXPECT_EQ(seen.value("width", 0), size["width"]) << page << ": " << seen.dump();
    EXPECT_EQ(seen.value("height", 0), size["height"]) << page << ": " << seen.dump();
    EXPECT_EQ(seen.value("ratio", 0.0), h.scale) << page << ": " << seen.dump();
  }

#ifdef CORVELIND_BARE_WEBKIT
  // The engine's own, in a bare window in the same session: its pixel ratio is the screen's.
  const e2e::Child& bare = launch({.args = {site.url("/mdt/gps-hud?bare")}, .env = h.env, .program = CORVELIND_BARE_WEBKIT});
  auto reference = site.wait_for_report([](const Json& j) {
    return j.value("kind", "") == "layout" && j.value("href", "").find("bare") != std::string::npos;
  });
  ASSERT_TRUE(reference) << log(bare);
  EXPECT_EQ((*reference).value("ratio", 0.0), h.scale) << reference->dump();
  std::cout << "a bare WebKit window of 1200x800 is laid out at " << (*reference)["width"] << "x"
            << (*reference)["height"] << " CSS pixels at ratio " << (*reference)["ratio"] << "\n";
#endif
}

std::string hidpi_name(const ::testing::TestParamInfo<HiDpi>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Screens, OnHiDpiScreen, ::testing::ValuesIn(kHiDpi), hidpi_name);

// The main window on a small screen with no window manager to fit it: no larger than the
// screen, where its minimum size fits.
struct OnSmallScreen : e2e::ShellOnItsOwnDisplay, ::testing::WithParamInterface<std::pair<int, int>> {
  OnSmallScreen() : ShellOnItsOwnDisplay(GetParam().first, GetParam().second) {}

  // The width and height of the shell's viewable top-level window of that title.
  std::pair<int, int> size_of(const std::string& title) {
    std::istringstream ids(e2e::run_on_display(display, "xdotool search --onlyvisible --name '^" + title + "$'"));
    for (std::string id; ids >> id;) {
      std::istringstream info(e2e::run_on_display(display, "xwininfo -id " + id));
      int width = 0, height = 0;
      for (std::string line; std::getline(info, line);) {
        if (auto at = line.find("  Width: "); at != std::string::npos) width = std::stoi(line.substr(at + 9));
        if (auto at = line.find("  Height: "); at != std::string::npos) height = std::stoi(line.substr(at + 10));
      }
      if (width > 1) return {width, height};
    }
    return {0, 0};
  }
};

TEST_P(OnSmallScreen, TheMainWindowOpensNoLargerThanTheScreen) {
  const auto [width, height] = GetParam();
  site.substitute("%NAVIGATE%", "steps");
  launch();
  ASSERT_TRUE(site.wait_for_report("main")) << log();
  // 1200x800 where it fits; its minimum, 640x480, fits on each.
  const std::pair<int, int> wanted{std::min(width, 1200), std::min(height, 800)};
  std::pair<int, int> seen;
  EXPECT_TRUE(e2e::eventually([&] { return (seen = size_of("Corvelind MDT")) == wanted; }))
      << "the main window is " << seen.first << "x" << seen.second << " on a " << width << "x" << height << " screen";
}

std::string screen_name(const ::testing::TestParamInfo<std::pair<int, int>>& param) {
  return std::to_string(param.param.first) + "x" + std::to_string(param.param.second);
}

INSTANTIATE_TEST_SUITE_P(Screens, OnSmallScreen,
                         ::testing::Values(std::pair{800, 600}, std::pair{1024, 600}, std::pair{1920, 1080}),
                         screen_name);

}  // namespace
