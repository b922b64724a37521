#include <gtest/gtest.h>

#include <thread>

#include "fixture.h"

namespace {

using Overlays = overlays_test::OverlayTest;

TEST_F(Overlays, FindsWindowsByTheirExactLabel) {
  auto gps = open_plain("gps-hud");
  auto found = overlays::find_labeled_webview_window(handle, "gps-hud");
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->same_window(gps));
  for (const char* other : {"GPS-HUD", "gps-hud ", "gps", ""}) EXPECT_FALSE(overlays::find_labeled_webview_window(handle, other)) << other;
}

// Every row of the table has its name, and each name finds its own row in the family its
// name says (a row in another family ends the process).
TEST(Labels, EachRowIsNamedAndEachNameFindsItsRowInItsFamily) {
  using namespace overlays;
  std::vector<std::string> named;
  for (auto label : {labels::GPS_HUD, labels::SIGNAL_HUD, labels::BODYCAM_HUD, labels::DISPATCH_HUD,
                     labels::LOCATION_HUD, labels::RADIO_PRESENCE_HUD}) {
    EXPECT_EQ(hud_row(label).window.label, label.text);
    named.push_back(label.text);
  }
  for (auto label : {labels::RADIO_OVERLAY, labels::PHONE_OVERLAY}) {
    EXPECT_EQ(scaled_row(label).window.label, label.text);
    named.push_back(label.text);
  }
  for (auto label : {labels::MDT_DEVICE_OVERLAY, labels::MINI_MDT_OVERLAY, labels::TESSOR_LENS_OVERLAY}) {
    EXPECT_EQ(toggle_row(label).window.label, label.text);
    named.push_back(label.text);
  }
  std::vector<std::string> rows;
  for (const auto& row : overlay_windows()) rows.push_back(window_of(row).label);
  std::sort(named.begin(), named.end());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, named);
}

TEST_F(Overlays, HudHidesHideTheirOwnWindowOrSucceedWithoutOne) {
  using Hide = platform::Status (*)(const platform::AppHandle&);
  const std::pair<Hide, const char*> hides[] = {
      {overlays::hide_gps_hud_overlay, "gps-hud"},
      {overlays::hide_signal_hud_overlay, "signal-hud"},
      {overlays::hide_bodycam_hud_overlay, "bodycam-hud"},
      {overlays::hide_dispatch_hud_overlay, "dispatch-hud"},
      {overlays::hide_location_hud_overlay, "location-hud"},
      {overlays::hide_radio_presence_hud_overlay, "radio-presence-hud"},
  };
  for (auto [hide, label] : hides) {
    SCOPED_TRACE(label);
    backend->clear_journal();
    EXPECT_TRUE(hide(handle).ok());
    EXPECT_EQ(backend->journal(), std::vector<std::string>{});

    open_plain(label);
    open_plain(std::string(label) + "-x");
    backend->clear_journal();
    EXPECT_TRUE(hide(handle).ok());
    EXPECT_EQ(backend->journal(), std::vector<std::string>{"hide " + std::string(label)});
    EXPECT_FALSE(backend->window(label)->visible);
  }
}

TEST_F(Overlays, HideAnswersTheErrorWhenItCannotBeSent) {
  open_plain("gps-hud");
  backend->end_loop();
  std::optional<platform::Status> hidden;
  std::thread([&] { hidden = overlays::hide_gps_hud_overlay(handle); }).join();
  ASSERT_TRUE(hidden);
  ASSERT_FALSE(hidden->ok());
  EXPECT_EQ(hidden->error().display(), platform::Error::failed_to_send().display());
}

TEST_F(Overlays, CloseLensAsksTheLensWindowToClose) {
  EXPECT_TRUE(overlays::close_tessor_lens_overlay(handle).ok());
  open_plain("tessor-lens-overlay");
  EXPECT_TRUE(overlays::close_tessor_lens_overlay(handle).ok());
  backend->pump();
  EXPECT_FALSE(overlays::find_labeled_webview_window(handle, "tessor-lens-overlay"));
}

}  // namespace
