// The overlays' navigation guards, asked through each window's own handler, and their lines.
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using Guards = overlays_test::OverlayTest;

TEST_F(Guards, EachWindowAsksItsOwnPolicyAndTheLoggingGuardsSaySo) {
  const std::string site = overlays_test::site_origin_text();
  struct Case {
    std::string target;
    bool overlay, mini, device;
  };
  const Case cases[] = {
      {site + "/mdt/mini-overlay?shell=desktop", true, true, false},
      {site + "/mdt/device-overlay?shell=desktop", true, true, true},
      {"about:blank", true, true, true},
      {site + "/", false, false, false},
      {site + "/select-department", true, true, false},
      {site + "/mdt", true, true, false},
      {site + "/mdt/device-overlay/more", true, true, true},
      {site + "/mdt/device-overlayx", true, true, true},
      {site + "/MDT/DEVICE-OVERLAY", false, false, false},
      {site + "/MDT/DEVICE-OVERLAY.png", true, true, true},
      {site + "/dashboard", false, false, false},
      {"corvelind://nav?to=/mdt", false, false, false},
      {site + ":8443/mdt", false, false, false},
      {"http://" + std::string(config::build::kProductionDomain) + "/mdt", false, false, false},
  };
  ASSERT_TRUE(*overlays::ensure_gps_hud_overlay(handle));
  ASSERT_TRUE(*overlays::toggle_mini_mdt_overlay(handle));
  ASSERT_TRUE(*overlays::toggle_mdt_device_overlay(handle));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    backend->clear_journal();
    EXPECT_EQ(backend->page_navigate("gps-hud", c.target), c.overlay);
    EXPECT_EQ(backend->page_navigate("mini-mdt-overlay", c.target), c.mini);
    EXPECT_EQ(backend->page_navigate("mdt-device-overlay", c.target), c.device);
    const std::string shown = platform::diag::loggable_address(c.target);
    // The HUD's guard writes nothing; the two logging guards one line each, after the decision.
    EXPECT_EQ(stderr_texts(), (std::vector<std::string>{
                                  "[corvelind-overlay] nav " + shown + " -> allowed=" + (c.mini ? "true" : "false"),
                                  "[corvelind-mdt-device] nav " + shown + " -> allowed=" + (c.device ? "true" : "false"),
                              }));
  }
  // A page's request for a window opens nothing, in every overlay.
  for (const char* label : {"gps-hud", "mini-mdt-overlay", "mdt-device-overlay"})
    EXPECT_FALSE(backend->page_open_window(label, site + "/mdt")) << label;
}

TEST_F(Guards, AReShownHudKeepsTheGuardItWasBuiltWith) {
  ASSERT_TRUE(*overlays::ensure_signal_hud_overlay(handle));
  ASSERT_TRUE(overlays::hide_signal_hud_overlay(handle).ok());
  ASSERT_FALSE(*overlays::ensure_signal_hud_overlay(handle));
  EXPECT_FALSE(backend->page_navigate("signal-hud", overlays_test::site_origin_text() + "/"));
  EXPECT_TRUE(backend->page_navigate("signal-hud", overlays_test::site_origin_text() + "/mdt/signal-hud"));
  EXPECT_EQ(stderr_texts(), std::vector<std::string>{});
}

}  // namespace
