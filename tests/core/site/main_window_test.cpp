// The main window: what it is built with, bringing it to the front, the soft-recover event
// after a long absence, and a close that becomes the shutdown.
#include <gtest/gtest.h>

#include <chrono>

#include "core/main_window.h"
#include "core/shutdown.h"
#include "core/site_origin.h"
#include "core/window_recipe.h"
#include "site_fixture.h"

namespace {

using namespace std::chrono_literals;
using site_test::expand;

class MainWindow : public site_test::SiteTest {
 protected:
  std::size_t soft_recovers() {
    auto evals = backend->evaluations("main");
    return static_cast<std::size_t>(std::count(evals.begin(), evals.end(), core::kSoftRecoverScript));
  }
  std::vector<std::string> window_actions() {
    std::vector<std::string> out;
    for (auto& e : backend->journal())
      if (e == "unminimize main" || e == "show main" || e == "focus main") out.push_back(e);
    return out;
  }
  bool startup_logged(const std::string& line) {
    for (auto& e : backend->journal_with("stderr "))
      if (e.find(line) != std::string::npos) return true;
    return false;
  }
};

TEST_F(MainWindow, OpensOnTheDepartmentPageWithItsSettingsAndHandlers) {
  ASSERT_TRUE(core::open_main_window(handle).ok());
  auto view = backend->window("main");
  ASSERT_TRUE(view);
  const auto& o = view->options;
  // The override's scheme, credentials, host and fragment stay; path and query are the page's.
  EXPECT_EQ(o.url, expand("https://pilot:s3cret@{site}/select-department?return=/mdt&shell=desktop#top"));
  EXPECT_EQ(o.title, "Corvelind MDT");
  ASSERT_TRUE(o.inner_size && o.min_inner_size);
  EXPECT_EQ(o.inner_size->width, 1200);
  EXPECT_EQ(o.inner_size->height, 800);
  EXPECT_EQ(o.min_inner_size->width, 640);
  EXPECT_EQ(o.min_inner_size->height, 480);
  EXPECT_FALSE(o.max_inner_size);
  EXPECT_FALSE(o.position);
  EXPECT_TRUE(o.flags.center && o.flags.resizable && o.flags.visible && o.flags.focused && o.flags.decorations && o.flags.maximizable);
  EXPECT_FALSE(o.flags.transparent || o.flags.always_on_top || o.flags.skip_taskbar);
  EXPECT_FALSE(o.flags.background_throttling);
  EXPECT_EQ(o.browser_argument, core::kBrowserArgument);
  EXPECT_EQ(o.initialization_script, std::string(core::HOST_PTT_BRIDGE_SCRIPT) + "\n" + core::DARK_BACKGROUND_SCRIPT);
  ASSERT_TRUE(o.icon);
  // The handlers: the guard (which compares with the override's origin) and the refusal.
  EXPECT_TRUE(backend->page_navigate("main", expand("https://someone@{site}:443/mdt")));
  EXPECT_FALSE(backend->page_navigate("main", expand("https://{canary}/mdt")));
  EXPECT_FALSE(backend->page_open_window("main", expand("https://{site}/mdt")));
  // Then: media preferences, brought to the front, logged.
  EXPECT_EQ(backend->journal_with("pref main ").size(), 11u);
  EXPECT_EQ(window_actions(), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
  EXPECT_TRUE(startup_logged("main window created"));
}

TEST_F(MainWindow, CredentialsOfTheSiteNeverReachStandardError) {
  ASSERT_TRUE(core::open_main_window(handle).ok());
  EXPECT_FALSE(core::open_main_window(handle).ok());
  EXPECT_FALSE(backend->page_navigate("main", expand("https://{site}/")));
  backend->settle();
  for (auto& line : backend->journal_with("stderr ")) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(MainWindow, OpeningItTwiceFailsAndLeavesTheFirstUntouched) {
  ASSERT_TRUE(core::open_main_window(handle).ok());
  auto first = handle.get_webview_window("main");
  backend->clear_journal();
  auto second = core::open_main_window(handle);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().display(), "a window with label `main` already exists");
  EXPECT_TRUE(handle.get_webview_window("main")->same_window(*first));
  EXPECT_TRUE(window_actions().empty());
  EXPECT_TRUE(backend->journal_with("pref ").empty());
  EXPECT_FALSE(startup_logged("main window created"));
}

TEST_F(MainWindow, ABuildFailureIsReturnedAndNoWindowExists) {
  backend->fail_next_builds(platform::Error::other("the web view cannot be created"));
  auto opened = core::open_main_window(handle);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().display(), "the web view cannot be created");
  EXPECT_FALSE(handle.get_webview_window("main"));
  EXPECT_FALSE(startup_logged("main window created"));
}

TEST_F(MainWindow, FocusMainWindowBringsBackTheOpenWindow) {
  ASSERT_TRUE(core::open_main_window(handle).ok());
  backend->clear_journal();
  ASSERT_TRUE(core::focus_main_window(handle).ok());
  EXPECT_EQ(window_actions(), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
  EXPECT_TRUE(backend->journal_with("build ").empty());
}

TEST_F(MainWindow, FocusMainWindowOpensAMissingWindow) {
  ASSERT_TRUE(core::focus_main_window(handle).ok());
  ASSERT_TRUE(backend->window("main"));
  EXPECT_TRUE(startup_logged("main window created"));
  // Brought to the front twice: once while opening, once more after.
  EXPECT_EQ(window_actions().size(), 6u);
  EXPECT_TRUE(backend->window("main")->focused);
}

TEST_F(MainWindow, FocusMainWindowAnswersTheOpenError) {
  backend->fail_next_builds(platform::Error::other("no display"));
  auto focused = core::focus_or_open_main_window(handle);
  ASSERT_FALSE(focused.ok());
  EXPECT_EQ(focused.error().display(), "no display");
}

TEST_F(MainWindow, EnsureVisibleWithoutAWindowDoesNothing) {
  core::ensure_main_window_visible(handle);
  EXPECT_TRUE(window_actions().empty());
}

// ---- soft recover ----

struct FocusStep {
  std::chrono::milliseconds after;  // on the wall clock, since the previous step
  bool focused;
};

struct SoftRecoverCase {
  const char* name;
  std::vector<FocusStep> steps;
  std::size_t events;
};

TEST_F(MainWindow, SoftRecoverAfterAMinuteWithoutFocus) {
  // The fake wall clock starts on a whole second.
  const SoftRecoverCase cases[] = {
      {"first focus gain after start", {{0ms, true}}, 0},
      {"gained 59 s after the loss", {{0ms, false}, {59s, true}}, 0},
      {"gained 60 s after the loss", {{0ms, false}, {60s, true}}, 1},
      {"gained an hour after the loss", {{0ms, false}, {1h, true}}, 1},
      {"whole seconds: 100.9 s to 160.1 s counts as 60", {{100900ms, false}, {59200ms, true}}, 1},
      {"whole seconds: 100.1 s to 159.9 s counts as 59", {{100100ms, false}, {59800ms, true}}, 0},
      {"two gains in a row after a long absence", {{0ms, false}, {61s, true}, {1s, true}}, 2},
      {"every loss restamps", {{0ms, false}, {50s, false}, {50s, true}}, 0},
      {"a short absence after a long one", {{0ms, false}, {90s, true}, {0ms, false}, {10s, true}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = use_fake_clock();
    if (auto old = handle.get_webview_window("main")) {
      ASSERT_TRUE(old->destroy().ok());
      backend->pump();
    }
    ASSERT_TRUE(core::open_main_window(handle).ok());
    std::size_t before = soft_recovers();
    for (const auto& step : c.steps) {
      clock->advance(step.after);
      backend->focus_event("main", step.focused);
    }
    EXPECT_EQ(soft_recovers() - before, c.events);
  }
}

TEST_F(MainWindow, AClockBefore1970OrSetBackSendsNothing) {
  auto clock = use_fake_clock();
  ASSERT_TRUE(core::open_main_window(handle).ok());
  // Lost while the clock reads before 1970: the stamp is 0, and nothing follows.
  clock->set_system(std::chrono::system_clock::time_point(-std::chrono::hours(24)));
  backend->focus_event("main", false);
  clock->set_system(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
  backend->focus_event("main", true);
  EXPECT_EQ(soft_recovers(), 0u);
  // Set back an hour between loss and return: elapsed counts as 0.
  backend->focus_event("main", false);
  clock->advance(2min);
  clock->set_system(platform::system_now() - 1h);
  backend->focus_event("main", true);
  EXPECT_EQ(soft_recovers(), 0u);
  // A clock reading before 1970 at the return sends nothing either.
  backend->focus_event("main", false);
  clock->set_system(std::chrono::system_clock::time_point(-std::chrono::hours(1)));
  backend->focus_event("main", true);
  EXPECT_EQ(soft_recovers(), 0u);
}

TEST_F(MainWindow, AFailedSoftRecoverKeepsTheStamp) {
  auto clock = use_fake_clock();
  ASSERT_TRUE(core::open_main_window(handle).ok());
  backend->focus_event("main", false);
  clock->advance(70s);
  backend->fail_eval("main", platform::Error::other("web view gone"));
  backend->focus_event("main", true);
  backend->fail_eval("main", std::nullopt);
  backend->focus_event("main", true);
  EXPECT_EQ(soft_recovers(), 1u);
}

TEST_F(MainWindow, ARecreatedMainWindowComparesWithTheLastFocusLoss) {
  auto clock = use_fake_clock();
  ASSERT_TRUE(core::open_main_window(handle).ok());
  backend->focus_event("main", false);
  ASSERT_TRUE(handle.get_webview_window("main")->destroy().ok());
  backend->pump();
  clock->advance(60s);
  // Only a focus loss stamps: opening a new main window leaves the stamp as it was.
  ASSERT_TRUE(core::focus_main_window(handle).ok());
  backend->focus_event("main", true);
  EXPECT_EQ(soft_recovers(), 1u);
}

// ---- closing ----

TEST_F(MainWindow, CloseBecomesTheShutdownOnceAndThenGoesAhead) {
  ASSERT_TRUE(core::open_main_window(handle).ok());
  ASSERT_FALSE(core::DESKTOP_SHUTTING_DOWN.load());
  // When the user closes the main window, the close is cancelled and the shutdown begins;
  backend->user_close("main");
  EXPECT_TRUE(core::DESKTOP_SHUTTING_DOWN.load());
  EXPECT_TRUE(handle.get_webview_window("main"));
  // a close request while the shutdown runs goes ahead;
  backend->user_close("main");
  EXPECT_FALSE(handle.get_webview_window("main"));
  // and the process ends once, with status 0.
  backend->settle();
  EXPECT_EQ(backend->quit_code(), 0);
  EXPECT_EQ(journal_count("exit 0"), 1u);
}

}  // namespace
