// The window table and the placement rules, as tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixture.h"

namespace {

using overlays::LogicalPosition;
using overlays::LogicalSize;
using overlays::Screen;
using Windows = overlays_test::OverlayTest;

std::string text(const std::optional<LogicalSize>& s) {
  return s ? std::to_string(s->width) + "x" + std::to_string(s->height) : "none";
}
std::string text(const std::optional<LogicalPosition>& p) {
  return p ? std::to_string(p->x) + "," + std::to_string(p->y) : "none";
}

// The address the recipe gives a row: the site origin's, with the row's path and query in
// place of its own; its user-info and fragment kept.
std::string address_of(const core::WindowRow& row) {
  return std::string("https://pilot:s3cret@") + config::build::kProductionDomain + row.path + "?" + row.query + "#top";
}

// The size and place the family rules give a row's window on the screen; no position:
// the framework centres it.
struct Frame {
  LogicalSize size;
  std::optional<LogicalSize> min, max;
  std::optional<LogicalPosition> position;
};

Frame frame_of(const overlays::OverlayRow& row, const Screen& screen) {
  using namespace overlays;
  if (const auto* hud = std::get_if<HudRow>(&row)) {
    const auto& w = hud->window;
    return {w.inner_size, w.min_inner_size, w.max_inner_size, hud->place(screen, w.inner_size)};
  }
  // A scaled window is held at its scale's size.
  if (const auto* scaled = std::get_if<ScaledRow>(&row)) {
    const auto size = current_size(*scaled);
    return {size, size, size, scaled->place(screen, size)};
  }
  const auto& toggle = std::get<ToggleRow>(row);
  if (toggle.scale) {
    const auto size = current_size(toggle);
    return {size, size, size, std::nullopt};
  }
  return {toggle.window.inner_size, toggle.window.min_inner_size, toggle.window.max_inner_size, std::nullopt};
}

TEST_F(Windows, EachRowBuildsItsWindowWithTheRecipe) {
  using namespace overlays;
  const Screen screen = LogicalSize{1920, 1080};  // the fixture's monitor, at scale 1
  ASSERT_EQ(overlay_windows().size(), std::size(overlays_test::kCreators));
  for (const auto& row : overlay_windows()) {
    const auto& w = window_of(row);
    SCOPED_TRACE(w.label);
    const auto create = overlays_test::creator_of(w.label);
    ASSERT_TRUE(create) << "no command builds the window";
    auto created = create(handle);
    ASSERT_TRUE(created.ok()) << created.error().display();
    EXPECT_TRUE(*created);
    auto view = backend->window(w.label);
    ASSERT_TRUE(view);
    const auto& o = view->options;
    EXPECT_EQ(o.url, address_of(w));
    EXPECT_EQ(o.title, w.title);
    EXPECT_EQ(o.initialization_script, std::string(core::HOST_PTT_BRIDGE_SCRIPT) + "\n" + w.background_script);
    EXPECT_EQ(o.browser_argument, core::kBrowserArgument);
    ASSERT_TRUE(o.icon && o.inner_size);
    EXPECT_EQ(o.icon->width, 512u);
    const Frame expected = frame_of(row, screen);
    EXPECT_EQ(o.inner_size->width, expected.size.width);
    EXPECT_EQ(o.inner_size->height, expected.size.height);
    EXPECT_EQ(text(o.min_inner_size), text(expected.min));
    EXPECT_EQ(text(o.max_inner_size), text(expected.max));
    EXPECT_EQ(text(o.position), text(expected.position));
    EXPECT_EQ(o.flags.center, !expected.position.has_value());
    EXPECT_EQ(o.flags.resizable, w.flags.resizable);
    EXPECT_EQ(o.flags.maximizable, w.flags.maximizable);
    // HUDs never take the focus and keep their size; the overlays one works in are focused.
    const bool hud = std::holds_alternative<HudRow>(row);
    EXPECT_EQ(o.flags.focused, !hud);
    if (hud || std::holds_alternative<ScaledRow>(row)) {
      EXPECT_FALSE(o.flags.resizable);
    }
    EXPECT_TRUE(o.flags.visible && o.flags.transparent && o.flags.always_on_top);
    EXPECT_FALSE(o.flags.decorations || o.flags.shadow);
    ASSERT_TRUE(o.on_navigation && o.on_new_window);
    EXPECT_FALSE(o.on_new_window(overlays_test::site_page("/mdt")));
  }
}

// A screen in physical pixels and its scale factor; none for no primary monitor.
Screen screen(double width, double height, double scale = 1) { return LogicalSize{width / scale, height / scale}; }
const Screen none = std::nullopt;

struct PlaceCase {
  const char* name;
  overlays::PlacementRule rule;
  Screen on;
  LogicalSize size;
  LogicalPosition expected;
};

TEST(Placement, RulesGiveTheWorkedPositions) {
  using namespace overlays;
  const LogicalSize gps{220, 220}, signal{480, 96}, bodycam{300, 128}, dispatch{300, 216}, location{268, 172};
  const PlaceCase cases[] = {
      {"gps 1800 at 2", gps_hud_position, screen(2880, 1800, 2), gps, {24, 652}},
      {"gps 1080 at 1", gps_hud_position, screen(1920, 1080), gps, {24, 832}},
      {"gps 1964 at 2", gps_hud_position, screen(2880, 1964, 2), gps, {24, 734}},
      {"gps 1080 at 1.5", gps_hud_position, screen(1920, 1080, 1.5), gps, {24, 472}},
      {"gps 528 at 2", gps_hud_position, screen(800, 528, 2), gps, {24, 16}},
      {"gps 500 at 2", gps_hud_position, screen(800, 500, 2), gps, {24, 16}},
      {"gps 200 at 1", gps_hud_position, screen(800, 200), gps, {24, 16}},
      {"gps unrounded", gps_hud_position, screen(800, 1117, 2), gps, {24, 310.5}},
      {"gps size 240", gps_hud_position, screen(1440, 900), {240, 240}, {24, 632}},
      {"gps no monitor", gps_hud_position, none, gps, {24, 480}},
      {"signal 2560 at 2", signal_hud_position, screen(2560, 1600, 2), signal, {400, 12}},
      {"signal 1920", signal_hud_position, screen(1920, 1080), signal, {720, 12}},
      {"signal 3024 at 2", signal_hud_position, screen(3024, 1964, 2), signal, {516, 12}},
      {"signal as wide", signal_hud_position, screen(480, 300), signal, {0, 12}},
      {"signal narrower", signal_hud_position, screen(400, 300), signal, {0, 12}},
      {"signal unrounded", signal_hud_position, screen(2559, 1600, 2), signal, {399.75, 12}},
      {"signal no monitor", signal_hud_position, none, signal, {400, 12}},
      {"bodycam 1440", bodycam_hud_position, screen(2880, 1800, 2), bodycam, {1124, 16}},
      {"bodycam unrounded", bodycam_hud_position, screen(2881, 1800, 2), bodycam, {1124.5, 16}},
      {"bodycam 900", bodycam_hud_position, screen(900, 600), bodycam, {584, 16}},
      {"bodycam 700 at 1.5", bodycam_hud_position, screen(700, 600, 1.5), bodycam, {700 / 1.5 - 316, 16}},
      {"bodycam 317", bodycam_hud_position, screen(317, 600), bodycam, {1, 16}},
      {"bodycam 316", bodycam_hud_position, screen(316, 600), bodycam, {0, 16}},
      {"bodycam no monitor", bodycam_hud_position, none, bodycam, {16, 16}},
      {"dispatch 900", dispatch_hud_position, screen(2880, 1800, 2), dispatch, {14, 428}},
      {"dispatch 600", dispatch_hud_position, screen(1440, 600), dispatch, {14, 128}},
      {"dispatch 489", dispatch_hud_position, screen(1440, 489), dispatch, {14, 17}},
      {"dispatch 488", dispatch_hud_position, screen(1440, 488), dispatch, {14, 16}},
      {"dispatch 400", dispatch_hud_position, screen(1440, 400), dispatch, {14, 16}},
      {"dispatch 232", dispatch_hud_position, screen(1440, 232), dispatch, {14, 16}},
      {"dispatch 231", dispatch_hud_position, screen(1440, 231), dispatch, {14, 0}},
      {"dispatch 200", dispatch_hud_position, screen(1440, 200), dispatch, {14, 0}},
      {"dispatch 314 wide", dispatch_hud_position, screen(314, 900), dispatch, {14, 428}},
      {"dispatch 313 wide", dispatch_hud_position, screen(313, 900), dispatch, {5, 428}},
      {"dispatch 308 wide", dispatch_hud_position, screen(308, 900), dispatch, {0, 428}},
      {"dispatch no monitor", dispatch_hud_position, none, dispatch, {14, 400}},
      {"location 1800 at 2", location_hud_position, screen(2880, 1800, 2), location, {246, 700}},
      {"location 900 at 1", location_hud_position, screen(1440, 900), location, {246, 700}},
      {"location 217", location_hud_position, screen(1440, 217), location, {246, 17}},
      {"location 216", location_hud_position, screen(1440, 216), location, {246, 16}},
      {"location unrounded", location_hud_position, screen(2880, 1117, 2), location, {246, 358.5}},
      {"location no monitor", location_hud_position, none, location, {246, 20}},
      {"presence 280", radio_presence_hud_position, screen(2880, 1800, 2), {280, 280}, {1144, 310}},
      {"presence 290 high", radio_presence_hud_position, screen(1440, 290), {280, 280}, {1144, 0}},
      {"presence narrow", radio_presence_hud_position, screen(295, 900), {280, 280}, {0, 310}},
      {"presence 420 on 500", radio_presence_hud_position, screen(1440, 500), {280, 420}, {1144, 40}},
      {"presence 420 on 440", radio_presence_hud_position, screen(1440, 440), {280, 420}, {1144, 16}},
      {"presence 420 on 436", radio_presence_hud_position, screen(1440, 436), {280, 420}, {1144, 16}},
      {"presence 420 on 430", radio_presence_hud_position, screen(1440, 430), {280, 420}, {1144, 0}},
      {"presence no monitor", radio_presence_hud_position, none, {280, 280}, {16, 540}},
      {"radio at 1", radio_overlay_position, screen(2880, 1800, 2), {320, 860}, {1100, 16}},
      {"radio at 0.6", radio_overlay_position, screen(2880, 1800, 2), {192, 516}, {1228, 320}},
      {"radio at 1.6", radio_overlay_position, screen(2880, 1800, 2), {512, 1376}, {908, 16}},
      {"radio no monitor", radio_overlay_position, none, {320, 860}, {20, 20}},
      {"phone at 1", phone_overlay_position, screen(2880, 1800, 2), {350, 720}, {545, 90}},
      {"phone at 0.6", phone_overlay_position, screen(2880, 1800, 2), {210, 432}, {615, 234}},
      {"phone at 1.25", phone_overlay_position, screen(2880, 1800, 2), {437.5, 900}, {501.25, 16}},
      {"phone 1920", phone_overlay_position, screen(1920, 1080), {350, 720}, {785, 180}},
      {"phone larger than the screen", phone_overlay_position, screen(1280, 800), {560, 1152}, {360, 16}},
      {"phone on 370 wide", phone_overlay_position, screen(370, 800), {350, 720}, {16, 40}},
      {"phone no monitor", phone_overlay_position, none, {350, 720}, {40, 40}},
      // A screen smaller than every HUD: each keeps its size and stays on the screen's top-left side.
      {"small bodycam", bodycam_hud_position, screen(200, 150), bodycam, {0, 16}},
      {"small dispatch", dispatch_hud_position, screen(200, 150), dispatch, {0, 0}},
      {"small location", location_hud_position, screen(200, 150), location, {246, 16}},
      {"small presence", radio_presence_hud_position, screen(200, 150), {280, 280}, {0, 0}},
      {"small signal", signal_hud_position, screen(200, 150), signal, {0, 12}},
      {"small gps", gps_hud_position, screen(200, 150), gps, {24, 16}},
  };
  for (const auto& c : cases) {
    auto at = c.rule(c.on, c.size);
    EXPECT_DOUBLE_EQ(at.x, c.expected.x) << c.name;
    EXPECT_DOUBLE_EQ(at.y, c.expected.y) << c.name;
  }
}

TEST(Placement, AFloorIsTakenOverANumberThatIsNotOne) {
  EXPECT_EQ(overlays::at_least(std::nan(""), 16), 16);
  EXPECT_EQ(overlays::at_least(-1, 0), 0);
  EXPECT_EQ(overlays::at_least(17.5, 16), 17.5);
}

TEST(Scales, ThousandthsAreClampedAndRoundedHalfAwayFromZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, std::uint32_t> cases[] = {
      {1.0, 1000}, {1.0004, 1000}, {1.25, 1250}, {0.6125, 613}, {0.61249, 612}, {0.2, 600}, {-inf, 600},
      {5.0, 1600}, {inf, 1600},    {0.6, 600},   {1.6, 1600},   {std::nan(""), 1000},
  };
  for (auto [scale, millis] : cases) EXPECT_EQ(overlays::overlay_scale_millis(scale), millis) << scale;
}

TEST(Heights, TheRadioPresenceHeightIsClampedWithItsDefault) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<std::optional<double>, double> cases[] = {
      {std::nullopt, 280}, {100.5, 100.5}, {0, 72}, {-5, 72}, {50, 72}, {1000, 420}, {300, 300},
      {std::nan(""), 280}, {inf, 420},     {-inf, 72},
  };
  for (auto [height, expected] : cases) EXPECT_EQ(overlays::radio_presence_hud_height(height), expected);
}

TEST(TakenLabel, OnlyTheExactPhraseCounts) {
  const std::pair<const char*, bool> cases[] = {
      {"already exists", true},
      {"already exists at the start", true},
      {"a window with label `gps-hud` already exists", true},
      {"a webview with label `x` already exists", true},
      {"xalready existsx", true},
      {"Already exists", false},
      {"ALREADY EXISTS", false},
      {"already  exists", false},
      {"already-exists", false},
      {"already exist", false},
      {"", false},
  };
  for (auto [text, taken] : cases) EXPECT_EQ(overlays::is_already_exists_error(text), taken) << text;
}

}  // namespace
