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
