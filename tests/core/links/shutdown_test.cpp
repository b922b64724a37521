#include "core/shutdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"

namespace links_test {
namespace {

class Shutdown : public LinksTest {
 protected:
  void SetUp() override {
    LinksTest::SetUp();
    core::DESKTOP_SHUTTING_DOWN = false;
  }
};

const std::vector<std::string> kHudsHiddenFirst = {"hide location-hud", "hide dispatch-hud", "hide radio-presence-hud",
                                                   "hide bodycam-hud"};

TEST_F(Shutdown, HidesFourHudsAtOnceThenDestroysEveryWindowThenExits) {
  start();
  stand_in_main();
  for (auto label : {"gps-hud", "signal-hud", "location-hud", "dispatch-hud", "radio-presence-hud", "bodycam-hud",
                     "phone-overlay", "mdt-device-overlay"})
    open_window(label);
  backend->clear_journal();

  core::shutdown_desktop_shell(handle);
  // The hides happened on this (main) thread; destroys and the exit wait for the loop.
  EXPECT_EQ(backend->journal(), kHudsHiddenFirst);
  backend->settle();

  auto journal = backend->journal();
  ASSERT_EQ(journal.size(), 4u + 9u + 1u);
  std::vector<std::string> destroyed(journal.begin() + 4, journal.end() - 1);
  std::sort(destroyed.begin(), destroyed.end());
  EXPECT_EQ(destroyed, (std::vector<std::string>{"destroy bodycam-hud", "destroy dispatch-hud", "destroy gps-hud",
                                                 "destroy location-hud", "destroy main", "destroy mdt-device-overlay",
                                                 "destroy phone-overlay", "destroy radio-presence-hud",
                                                 "destroy signal-hud"}));
  EXPECT_EQ(journal.back(), "exit 0");
  EXPECT_EQ(backend->quit_code(), 0);
  EXPECT_TRUE(handle.webview_windows().empty());
}

TEST_F(Shutdown, HudsThatWereNeverOpenedAreSkipped) {
  start();
  stand_in_main();
  open_window("dispatch-hud");
  backend->clear_journal();

  core::shutdown_desktop_shell(handle);
  backend->settle();
  EXPECT_EQ(backend->journal(), (std::vector<std::string>{"hide dispatch-hud", "destroy dispatch-hud", "destroy main",
                                                          "exit 0"}));
}

TEST_F(Shutdown, RunsOnce) {
  start();
  stand_in_main();
  open_window("location-hud");
  backend->clear_journal();

  core::shutdown_desktop_shell(handle);
  core::shutdown_desktop_shell(handle);
  backend->settle();
  EXPECT_EQ(backend->journal(),
            (std::vector<std::string>{"hide location-hud", "destroy location-hud", "destroy main", "exit 0"}));
}

// Closing the real main window is cancelled and becomes the shutdown.
TEST_F(Shutdown, ClosingTheMainWindowShutsTheShellDown) {
  start();
  ASSERT_TRUE(core::open_main_window(handle).ok());
  open_window("location-hud");
  backend->clear_journal();

  backend->user_close("main");
  backend->settle();
  EXPECT_EQ(backend->journal(), (std::vector<std::string>{"close-requested main", "hide location-hud",
                                                          "destroy location-hud", "destroy main", "exit 0"}));
}

TEST_F(LinksTest, RestartReleasesTheInstanceAndNeverReplaysALink) {
  start({kProgram, "corvelind://auth?token=secret", "--verbose", "\u00A0CORVELIND://nav?to=/mdt", "corvelind.log"});
  backend->clear_journal();

  core::restart_app(handle);

  EXPECT_EQ(backend->restart_count(), 1);
  EXPECT_EQ(backend->restart_args(), (std::vector<std::string>{kProgram, "--verbose", "corvelind.log"}));
  // The new instance must find the endpoint free, or it would hand itself to this one.
  EXPECT_EQ(backend->journal(), (std::vector<std::string>{"single-instance released", "restart"}));
}

TEST_F(LinksTest, RestartFromAPageNeverAnswers) {
  start();
  stand_in_main();
  backend->clear_journal();
  (void)backend->page_call("main", kSiteOrigin, "restart_app");
  backend->settle();
  EXPECT_EQ(backend->restart_count(), 1);
  EXPECT_TRUE(backend->journal_with("answer ").empty());
}

}  // namespace
}  // namespace links_test
