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
    std::string shown = "";  // in the lines: the target's whole shape, its secrets masked; empty: as it is
  };
  const Case cases[] = {
      {site + "/mdt/mini-overlay?shell=desktop", true, true, false, site + "/mdt/mini-overlay?shell=***"},
      {site + "/mdt/device-overlay?shell=desktop#code=c0de&x", true, true, true,
       site + "/mdt/device-overlay?shell=***#code=***&***"},
      {"about:blank", true, true, true},
      {site + "/", false, false, false},
      {site + "/select-department", true, true, false},
      {site + "/mdt", true, true, false},
      {site + "/mdt/device-overlay/more", true, true, true},
      {site + "/mdt/device-overlayx", true, true, true},
      {site + "/MDT/DEVICE-OVERLAY", false, false, false, site + "/MDT/DEVICE-OVERLAY"},
      {site + "/MDT/DEVICE-OVERLAY.png", true, true, true},
      {site + "/dashboard?token=t0ken&next=", false, false, false, site + "/dashboard?token=***&next="},
      {"corvelind://nav?to=/mdt", false, false, false, "corvelind://nav?to=***"},
      {site + ":8443/mdt", false, false, false},
      {"http://" + std::string(config::build::kProductionDomain) + "/mdt", false, false, false},
      {"https://pilot:s3cret@" + std::string(config::build::kProductionDomain) + "/mdt#", true, true, false,
       "https://***:***@" + std::string(config::build::kProductionDomain) + "/mdt#"},
      {"file:///home/pilot/notes.txt", false, false, false},
      {"data:text/html,<p>s3cret", false, false, false, "data:"},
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
    const std::string shown = c.shown.empty() ? c.target : c.shown;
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
