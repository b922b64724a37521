// The shell's windows on the screens users have, read back from the X server and from the
// pages: HiDPI screens whatever their font DPI.
#include <gtest/gtest.h>

#include <cstring>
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

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

// Where the X server shows the viewable top-level window of that title; empty when none is.
Rect shown_at(const std::string& display, const std::string& title) {
  std::istringstream ids(e2e::run_on_display(display, "xdotool search --onlyvisible --name '^" + title + "$'"));
  for (std::string id; ids >> id;) {
    std::istringstream info(e2e::run_on_display(display, "xwininfo -id " + id));
    Rect r;
    for (std::string line; std::getline(info, line);) {
      auto value = [&](const char* key) {
        auto at = line.find(key);
        return at == std::string::npos ? std::optional<int>() : std::stoi(line.substr(at + std::strlen(key)));
      };
      if (auto v = value("Absolute upper-left X:")) r.x = *v;
      if (auto v = value("Absolute upper-left Y:")) r.y = *v;
      if (auto v = value("  Width:")) r.width = *v;
      if (auto v = value("  Height:")) r.height = *v;
    }
    if (r.width > 1) return r;  // not the group leader GTK gives the same name
  }
  return {};
}

// The main window on a small screen with no window manager to fit it: no larger than the
// screen, where its minimum size fits.
struct OnSmallScreen : e2e::ShellOnItsOwnDisplay, ::testing::WithParamInterface<std::pair<int, int>> {
  OnSmallScreen() : ShellOnItsOwnDisplay(GetParam().first, GetParam().second) {}

};

TEST_P(OnSmallScreen, TheMainWindowOpensNoLargerThanTheScreen) {
  const auto [width, height] = GetParam();
  site.substitute("%NAVIGATE%", "steps");
  launch();
  ASSERT_TRUE(site.wait_for_report("main")) << log();
  // 1200x800 where it fits; its minimum, 640x480, fits on each.
  const std::pair<int, int> wanted{std::min(width, 1200), std::min(height, 800)};
  Rect seen;
  EXPECT_TRUE(e2e::eventually([&] {
    seen = shown_at(display, "Corvelind MDT");
    return std::pair{seen.width, seen.height} == wanted;
  })) << "the main window is " << seen << " on a " << width << "x" << height << " screen";
}

std::string screen_name(const ::testing::TestParamInfo<std::pair<int, int>>& param) {
  return std::to_string(param.param.first) + "x" + std::to_string(param.param.second);
}

INSTANTIATE_TEST_SUITE_P(Screens, OnSmallScreen,
                         ::testing::Values(std::pair{800, 600}, std::pair{1024, 600}, std::pair{1920, 1080}),
                         screen_name);

// Every HUD and overlay a page may open, where its rule puts it on a 1920x1080 and on a
// 1024x600 screen.
struct Placed {
  const char* open;
  const char* title;
  Rect at_1920x1080, at_1024x600;
};
const Placed kPlaced[] = {
    {"ensure_gps_hud_overlay", "Corvelind GPS", {24, 832, 220, 220}, {24, 352, 220, 220}},
    {"ensure_signal_hud_overlay", "Corvelind Signal", {720, 12, 480, 96}, {272, 12, 480, 96}},
    {"ensure_bodycam_hud_overlay", "Corvelind Bodycam", {1604, 16, 300, 128}, {708, 16, 300, 128}},
    {"ensure_dispatch_hud_overlay", "Corvelind Dispatch", {14, 608, 300, 216}, {14, 128, 300, 216}},
    {"ensure_location_hud_overlay", "Corvelind Location", {246, 880, 268, 172}, {246, 400, 268, 172}},
    {"ensure_radio_presence_hud_overlay", "Corvelind Radio", {1624, 400, 280, 280}, {728, 160, 280, 280}},
    {"toggle_radio_overlay", "Corvelind Radio Overlay", {1580, 156, 320, 860}, {684, 16, 320, 860}},
    {"toggle_phone_overlay", "Corvelind Phone", {785, 180, 350, 720}, {337, 16, 350, 720}},
    {"toggle_mdt_device_overlay", "Tessor MDT", {550, 265, 820, 550}, {102, 25, 820, 550}},
    {"toggle_mini_mdt_overlay", "Corvelind Overlay", {770, 270, 380, 540}, {322, 30, 380, 540}},
};

// A change of the monitors as a display's settings make it, and where each window's rule puts
// it afterwards: on the primary monitor, whose left edge is at origin_x.
struct Change {
  std::string what;
  std::vector<std::string> xrandr;  // each a command line
  Rect Placed::*at;
  int origin_x = 0;
};

// The shell with every HUD and overlay open, through changes of the monitors.
struct ThroughMonitorChanges : e2e::ShellOnItsOwnDisplay {
  using ShellOnItsOwnDisplay::ShellOnItsOwnDisplay;

  void expect_at(const Placed& p, Rect wanted, const std::string& when) {
    Rect seen;
    EXPECT_TRUE(e2e::eventually([&] { return (seen = shown_at(display, p.title)) == wanted; }))
        << p.title << " " << when << ": at " << seen << ", its rule gives " << wanted << "\n" << log();
  }

  // Each window is at its rule after each change; the GPS HUD, hidden across it, where its
  // re-show after it puts it.
  void run(const Change& first, const std::vector<Change>& changes) {
    for (const auto& command : first.xrandr) e2e::run_on_display(display, command);
    site.substitute("%NAVIGATE%", "steps");
    launch();
    ASSERT_TRUE(site.wait_for_report("main")) << log();
    auto at = [](const Placed& p, const Change& c) {
      Rect r = p.*c.at;
      r.x += c.origin_x;
      return r;
    };
    for (const auto& p : kPlaced) {
      ASSERT_EQ(step(p.open, p.open)["ok"], true) << p.open;
      expect_at(p, at(p, first), first.what);
    }
    const Placed& gps = kPlaced[0];
    int round = 0;
    for (const auto& change : changes) {
      const std::string n = std::to_string(++round);
      ASSERT_EQ(step("hide " + n, "hide_gps_hud_overlay")["ok"], true);
      ASSERT_TRUE(e2e::eventually([&] { return shown_at(display, gps.title) == Rect{}; }));
      for (const auto& command : change.xrandr) e2e::run_on_display(display, command);
      for (const auto& p : kPlaced)
        if (&p != &gps) expect_at(p, at(p, change), "after " + change.what);
      ASSERT_EQ(step("show " + n, gps.open)["ok"], true);
      expect_at(gps, at(gps, change), "re-shown after " + change.what);
    }
  }
};

// Xvfb's RandR resizes its one screen.
struct OnResizedScreen : ThroughMonitorChanges {
  OnResizedScreen() : ThroughMonitorChanges(1920, 1080) {}
  static std::vector<std::string> mode(const std::string& w, const std::string& h) {
    return {"xrandr --newmode " + w + "x" + h + " 0 " + w + " 0 0 0 " + h + " 0 0 0",
            "xrandr --addmode screen " + w + "x" + h, "xrandr --output screen --mode " + w + "x" + h};
  }
};

TEST_F(OnResizedScreen, EachShownWindowIsPlacedAgainByItsRuleAndTheFirstReShowAfterwardsToo) {
  run({"on 1920x1080", {}, &Placed::at_1920x1080},
      {{"the screen shrank to 1024x600", mode("1024", "600"), &Placed::at_1024x600},
       {"the screen grew back to 1920x1080", mode("1920", "1080"), &Placed::at_1920x1080}});
}

}  // namespace
