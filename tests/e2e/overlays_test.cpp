// Overlay and HUD windows opened from a real page through the bridge, and read back from the
// X server: place, size, stacking, click-through and the MDT device overlay's focus class.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <sstream>

#include "config/build_settings.h"
#include "e2e_support.h"
#include "shell_fixture.h"

using namespace std::chrono_literals;
using e2e::Json;

namespace {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool mapped = false;
  bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y << (g.mapped ? "" : " (unmapped)");
}

// On an X server of its own, no other test's window lies over or under the shell's.
struct OverlayShell : e2e::ShellOnItsOwnDisplay {
  OverlayShell() : ShellOnItsOwnDisplay(1920, 1080) {}

  void SetUp() override {
    ShellOnItsOwnDisplay::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    site.substitute("%NAVIGATE%", "steps");
    launch({{}, overrides});
    ASSERT_TRUE(site.wait_for_report("main")) << log();
  }

  // A command line run against this test's X server; its standard output.
  std::string x(const std::string& command) { return e2e::run_on_display(display, command); }

  // The shell's top-level window with this title, as the X server knows it.
  std::optional<std::string> window_id(const std::string& title) {
    std::istringstream ids(x("xdotool search --all --pid " + std::to_string(shell->pid()) + " --name '^" + title + "$'"));
    // The toplevel itself, not the hidden group leader GTK gives the same name.
    for (std::string id; ids >> id;)
      if (x("xprop -id " + id + " _NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_") != std::string::npos) return id;
    return std::nullopt;
  }

  std::optional<Geometry> geometry(const std::string& title) {
    auto id = window_id(title);
    if (!id) return std::nullopt;
    std::istringstream info(x("xwininfo -id " + *id));
    Geometry g;
    for (std::string line; std::getline(info, line);) {
      auto value = [&](const char* key) { return std::stoi(line.substr(line.find(key) + std::strlen(key))); };
      if (line.find("Absolute upper-left X:") != std::string::npos) g.x = value("X:");
      if (line.find("Absolute upper-left Y:") != std::string::npos) g.y = value("Y:");
      if (line.find("  Width:") != std::string::npos) g.width = value("Width:");
      if (line.find("  Height:") != std::string::npos) g.height = value("Height:");
      if (line.find("Map State: IsViewable") != std::string::npos) g.mapped = true;
    }
    return g;
  }

  // Waits for the X server to show the window so; answers what it showed last.
  Geometry expect_geometry(const std::string& title, const Geometry& wanted) {
    std::optional<Geometry> seen;
    if (e2e::eventually([&] {
          seen = geometry(title);
          return seen && *seen == wanted;
        }))
      return *seen;
    ADD_FAILURE() << title << ": the X server shows " << (seen ? (std::ostringstream() << *seen).str() : "no window")
                  << ", not " << wanted << "\n" << log();
    return seen.value_or(Geometry{});
  }

  std::map<std::string, std::string> overrides;  // of the shell's environment

  bool above_others(const std::string& title) {
    auto id = window_id(title);
    return id && x("xprop -id " + *id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos;
  }
};

const Json kTrue = {{"ok", true}, {"value", true}};
const Json kFalse = {{"ok", true}, {"value", false}};
const Json kNull = {{"ok", true}, {"value", nullptr}};

TEST_F(OverlayShell, APageOpensAHudAndAnOverlayThatTheXServerShowsInPlace) {
  EXPECT_EQ(step("hud", "ensure_location_hud_overlay"), kTrue);
  ASSERT_TRUE(site.wait_for_reports("page-loaded", 1)) << log();
  EXPECT_EQ(site.reports("page-loaded")[0]["href"], site.url("/mdt/location-hud?shell=desktop"));
  expect_geometry("Corvelind Location", {246, 880, 268, 172, true});
  EXPECT_TRUE(above_others("Corvelind Location"));

  // The HUD lies over the main window's lower left corner: a click there reaches the main page.
  ASSERT_TRUE(geometry("Corvelind MDT"));
  Geometry main = *geometry("Corvelind MDT");
  ASSERT_TRUE(main.x < 400 && main.y + main.height > 900) << main;
  x("xdotool mousemove 400 900 click 1");
  ASSERT_TRUE(site.wait_for_reports("main-click", 1)) << "the click did not pass through the HUD";
  EXPECT_EQ(site.reports("main-click")[0]["x"], 400);
  EXPECT_EQ(site.reports("main-click")[0]["y"], 900);
  EXPECT_TRUE(site.reports("page-click").empty());

  EXPECT_EQ(step("again", "ensure_location_hud_overlay"), kFalse);
  EXPECT_EQ(step("hide hud", "hide_location_hud_overlay"), kNull);
  expect_geometry("Corvelind Location", {246, 880, 268, 172, false});

  EXPECT_EQ(step("radio", "toggle_radio_overlay"), kTrue);
  ASSERT_TRUE(site.wait_for_reports("page-loaded", 2)) << log();
  EXPECT_EQ(site.reports("page-loaded")[1]["href"], site.url("/mdt/radio-overlay?shell=desktop"));
  expect_geometry("Corvelind Radio Overlay", {1580, 156, 320, 860, true});
  EXPECT_TRUE(above_others("Corvelind Radio Overlay"));

  // The open overlay follows its scale, smaller and larger, placed again each time.
  EXPECT_EQ(step("smaller", "sync_overlay_window_scales", {{"mdtScale", 1}, {"radioScale", 0.6}, {"phoneScale", 1}}),
            kNull);
  expect_geometry("Corvelind Radio Overlay", {1708, 500, 192, 516, true});
  EXPECT_EQ(step("larger", "sync_overlay_window_scales", {{"mdtScale", 1}, {"radioScale", 1.2}, {"phoneScale", 1}}),
            kNull);
  expect_geometry("Corvelind Radio Overlay", {1516, 16, 384, 1032, true});

  EXPECT_EQ(step("hide radio", "toggle_radio_overlay"), kFalse);
  expect_geometry("Corvelind Radio Overlay", {1516, 16, 384, 1032, false});
  EXPECT_EQ(step("show radio", "toggle_radio_overlay"), kTrue);
  expect_geometry("Corvelind Radio Overlay", {1516, 16, 384, 1032, true});
  EXPECT_EQ(site.reports("page-loaded").size(), 2u) << "re-shown, not reloaded";
  close_shell();
}

TEST_F(OverlayShell, TheMdtDeviceOverlaysPageHasTheFocusClassWhileItsWindowHasFocus) {
  EXPECT_EQ(step("open", "toggle_mdt_device_overlay"), kTrue);
  // Set when the window is made.
  ASSERT_TRUE(site.wait_for_reports("device-class", 1)) << log();
  EXPECT_EQ(site.reports("device-class")[0]["active"], true) << Json(site.reports()).dump() << "\n" << log();
  // The class may be reported before the load is.
  ASSERT_TRUE(site.wait_for_reports("page-loaded", 1)) << log();
  EXPECT_EQ(site.reports("page-loaded")[0]["href"], site.url("/mdt/device-overlay?shell=desktop"));
  expect_geometry("Tessor MDT", {550, 265, 820, 550, true});
  EXPECT_TRUE(above_others("Tessor MDT"));
  EXPECT_EQ(step("scale", "sync_overlay_window_scales", {{"mdtScale", 0.6}, {"radioScale", 1}, {"phoneScale", 1}}),
            kNull);
  expect_geometry("Tessor MDT", {550, 265, 492, 330, true});

  auto main = window_id("Corvelind MDT");
  auto device = window_id("Tessor MDT");
  ASSERT_TRUE(main && device);
  std::size_t seen = site.reports("device-class").size();
  EXPECT_EQ(site.reports("device-class").back()["active"], true);
  x("xdotool windowfocus --sync " + *main);
  ASSERT_TRUE(site.wait_for_reports("device-class", seen + 1)) << "no change on blur";
  EXPECT_EQ(site.reports("device-class").back()["active"], false);
  x("xdotool windowfocus --sync " + *device);
  ASSERT_TRUE(site.wait_for_reports("device-class", seen + 2)) << "no change on focus";
  EXPECT_EQ(site.reports("device-class").back()["active"], true);

  EXPECT_EQ(step("close", "toggle_mdt_device_overlay"), kFalse);
  EXPECT_TRUE(e2e::eventually([&] { return !window_id("Tessor MDT"); }));
  close_shell();
}

// The site's address carries a query with a secret-looking value and a fragment, which the
// overlays' pages keep: the opening and guard lines show each address's whole shape, with
// every value masked.
struct OverlayShellAtAnAddress : OverlayShell {
  OverlayShellAtAnAddress() { overrides["CORVELIND_RADIO_URL"] = site.url("/base?code=s3cret#tab=k3y"); }
};

TEST_F(OverlayShellAtAnAddress, TheOpeningAndGuardLinesShowTheWholeAddressWithItsValuesMasked) {
  EXPECT_EQ(step("mini", "toggle_mini_mdt_overlay"), kTrue);
  EXPECT_EQ(step("device", "toggle_mdt_device_overlay"), kTrue);
  ASSERT_TRUE(site.wait_for_reports("page-loaded", 2)) << log();
  const std::string at = site.origin() + "/mdt/";
  const std::string lines[] = {
      "[corvelind-overlay] opening mini overlay at " + at + "mini-overlay?shell=***#tab=***\n",
      "[corvelind-overlay] nav " + at + "mini-overlay?shell=***#tab=*** -> allowed=true\n",
      "[corvelind-overlay] opening mdt device overlay at " + at + "device-overlay?shell=***#tab=***\n",
      "[corvelind-mdt-device] nav " + at + "device-overlay?shell=***#tab=*** -> allowed=true\n",
  };
  close_shell();
  const std::string text = log();
  for (const auto& line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << text;
  for (const char* secret : {"s3cret", "k3y", "desktop#"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// The class set as the overlay opens is meant for its page: the site's outage answer, shown
// until the window asks again by itself, does not take it.
TEST_F(OverlayShell, TheMdtDeviceOverlaysFocusClassReachesItsPageAfterTheSiteWasDownForAMoment) {
  site.answer_status("/mdt/device-overlay", 503, 1);
  EXPECT_EQ(step("open", "toggle_mdt_device_overlay"), kTrue);
  ASSERT_TRUE(site.wait_for_reports("page-loaded", 1)) << log();
  ASSERT_TRUE(site.wait_for_reports("device-class", 1)) << log();
  EXPECT_EQ(site.reports("device-class")[0]["active"], true) << Json(site.reports()).dump() << "\n" << log();
  std::size_t asked = 0;
  for (const auto& r : site.requests()) asked += r.path == "/mdt/device-overlay";
  EXPECT_EQ(asked, 2u) << "the outage's answer, then the page\n" << log();
  EXPECT_NE(log().find("the site is down (HTTP 503)"), std::string::npos) << log();
  close_shell();
}

TEST_F(OverlayShell, RefusalsInThreeOverlaysAtOnceEachBlockTheirAddressForTheTopFrame) {
  // Each overlay's page asks for eight addresses on another host as soon as it has loaded,
  // so that the three windows' refusals are compiled side by side.
  site.substitute("%OVERLAY_REFUSALS%", "8");
  EXPECT_EQ(step("hud", "ensure_location_hud_overlay"), kTrue);
  EXPECT_EQ(step("radio", "toggle_radio_overlay"), kTrue);
  EXPECT_EQ(step("device", "toggle_mdt_device_overlay"), kTrue);
  ASSERT_TRUE(site.wait_for_reports("overlay-refusals", 3)) << log();
  std::set<std::string> pages;
  for (const auto& r : site.reports("overlay-refusals")) {
    pages.insert(r["page"].get<std::string>());
    EXPECT_EQ(r["same_document"], true) << r.dump();
    EXPECT_EQ(r["path"], "/mdt/" + r["page"].get<std::string>()) << r.dump();
  }
  EXPECT_EQ(pages, (std::set<std::string>{"location-hud", "radio-overlay", "device-overlay"}));
  for (const auto& path : site.requested_paths()) EXPECT_EQ(path.find("overlay-case"), std::string::npos) << path;
  close_shell();
  // Each refusal's own rule was compiled and applied: the shell never fell back to keeping
  // the address from every frame.
  EXPECT_EQ(log().find("could not be blocked"), std::string::npos) << log();
  // The compiled rules name the addresses: their folder went with the last of them.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path / "run"))
    EXPECT_EQ(entry.path().filename().string().find("-rules-"), std::string::npos) << entry.path();
}

}  // namespace
