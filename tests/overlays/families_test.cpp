// The family functions over the rows: the paths of each family, told in the headless journal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fixture.h"

namespace {

using platform::Error;
using Strings = std::vector<std::string>;

class Families : public overlays_test::OverlayTest {};

using overlays_test::Create;
using overlays_test::kCreators;

const Strings kGpsReShow = {"set_size 220x220", "set_position 24,832", "set_ignore_cursor_events true", "show",
                            "unminimize"};

TEST_F(Families, HudsAreBuiltOnceAndReShownInTheirPlace) {
  struct Case {
    const char* label;
    Strings after_build;  // on 1920 x 1080
    Strings reshow;
  };
  const Strings signal = {"set_size 480x96", "set_position 720,12", "set_ignore_cursor_events true", "show", "unminimize"};
  const Strings bodycam = {"set_size 300x128", "set_position 1604,16", "set_ignore_cursor_events true", "show",
                           "unminimize"};
  const Strings dispatch = {"set_size 300x216", "set_position 14,608", "set_ignore_cursor_events true", "show",
                            "unminimize"};
  const Strings location = {"set_size 268x172", "set_position 246,880", "set_ignore_cursor_events true", "show",
                            "unminimize"};
  const Strings presence = {"set_size 280x280", "set_position 1624,400", "set_ignore_cursor_events true", "show",
                            "unminimize"};
  auto then = [](Strings head, const Strings& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Case cases[] = {
      {"gps-hud", {"build", "set_ignore_cursor_events true", "prefs"}, kGpsReShow},
      {"signal-hud", {"build", "set_ignore_cursor_events true", "prefs"}, signal},
      {"bodycam-hud", then({"build", "prefs"}, bodycam), bodycam},
      // Clickable until its first re-show.
      {"dispatch-hud", {"build", "prefs"}, dispatch},
      {"location-hud", then({"build", "prefs"}, location), location},
      {"radio-presence-hud", then({"build", "prefs"}, presence), presence},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Create create = nullptr;
    for (const auto& k : kCreators)
      if (std::string(k.label) == c.label) create = k.create;
    backend->clear_journal();
    auto first = create(handle);
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(*first);
    EXPECT_EQ(actions(c.label), c.after_build);
    EXPECT_FALSE(backend->window(c.label)->focused);

    // Hidden or not, the next call re-shows the same window.
    ASSERT_TRUE(overlays::find_labeled_webview_window(handle, c.label)->hide().ok());
    backend->clear_journal();
    auto again = create(handle);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(*again);
    EXPECT_EQ(actions(c.label), c.reshow);
    EXPECT_TRUE(backend->window(c.label)->visible);
    EXPECT_EQ(windows_labelled(c.label), 1u);
  }
}

TEST_F(Families, TheRadioPresenceHudTakesTheHeightOfEachCall) {
  ASSERT_TRUE(*overlays::ensure_radio_presence_hud_overlay(handle, 100.5));
  EXPECT_EQ(backend->window("radio-presence-hud")->size.height, 100.5);
  backend->clear_journal();
  EXPECT_FALSE(*overlays::ensure_radio_presence_hud_overlay(handle, 1000));
  EXPECT_EQ(actions("radio-presence-hud"), (Strings{"set_size 280x420", "set_position 1624,330",
                                                    "set_ignore_cursor_events true", "show", "unminimize"}));
}

TEST_F(Families, ATakenLabelIsAdoptedAsTheRowSays) {
  struct Case {
    const char* label;
    std::optional<bool> answer;  // none: the build's error text
    Strings actions;             // on the rival window, after its own build
  };
  const std::string taken = "a window with label `";
  const Case cases[] = {
      {"gps-hud", false, kGpsReShow},
      {"signal-hud", false, {"set_size 480x96", "set_position 720,12", "set_ignore_cursor_events true", "show", "unminimize"}},
      {"bodycam-hud", false, {"set_size 300x128", "set_position 1604,16", "set_ignore_cursor_events true", "show", "unminimize"}},
      {"dispatch-hud", false, {"set_size 300x216", "set_position 14,608", "set_ignore_cursor_events true", "show", "unminimize"}},
      {"location-hud", false, {"set_size 268x172", "set_position 246,880", "set_ignore_cursor_events true", "show", "unminimize"}},
      {"radio-presence-hud", false, {"set_size 280x280", "set_position 1624,400", "set_ignore_cursor_events true", "show", "unminimize"}},
      // Kept where it is: no size, no place, no media preferences.
      {"radio-overlay", true, {"show", "unminimize", "focus"}},
      {"phone-overlay", true, {"set_size 350x720", "set_min_size 350x720", "set_max_size 350x720", "set_position 785,180",
                               "show", "unminimize", "focus", "prefs"}},
      {"mdt-device-overlay", std::nullopt, {}},
      {"mini-mdt-overlay", std::nullopt, {}},
      {"tessor-lens-overlay", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Create create = nullptr;
    for (const auto& k : kCreators)
      if (std::string(k.label) == c.label) create = k.create;
    // Another call's window takes the label between the lookup and the build.
    backend->before_next_build([this](const std::string& label) { open_plain(label); });
    backend->clear_journal();
    auto answer = create(handle);
    if (c.answer) {
      ASSERT_TRUE(answer.ok()) << answer.error().display();
      EXPECT_EQ(*answer, *c.answer);
    } else {
      // The overlays without the rule log the failed build with the text they answer.
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error().display(), taken + c.label + "` already exists");
      EXPECT_NE(stderr_texts().back().find(" BUILD FAILED: " + answer.error().display()), std::string::npos);
    }
    Strings expected = {"build"};
    expected.insert(expected.end(), c.actions.begin(), c.actions.end());
    EXPECT_EQ(actions(c.label), expected);
    EXPECT_EQ(windows_labelled(c.label), 1u);
    ASSERT_TRUE(overlays::find_labeled_webview_window(handle, c.label)->destroy().ok());
    backend->pump();
  }
}

TEST_F(Families, AFailedBuildIsAnsweredUnlessTheRuleFindsAWindow) {
  for (const auto& k : kCreators) {
    SCOPED_TRACE(k.label);
    // The label taken, and no window found by the second lookup: the phone overlay answers false.
    backend->fail_next_builds(Error::webview_label_taken(k.label));
    auto taken = k.create(handle);
    if (std::string(k.label) == "phone-overlay") {
      ASSERT_TRUE(taken.ok());
      EXPECT_FALSE(*taken);
    } else {
      ASSERT_FALSE(taken.ok());
      EXPECT_EQ(taken.error().display(), std::string("a webview with label `") + k.label + "` already exists");
    }
    // Any other error, the phone overlay's too, is the answer as it stands.
    backend->fail_next_builds(Error::other("the engine is gone"));
    auto other = k.create(handle);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().display(), "the engine is gone");
    EXPECT_FALSE(exists(k.label));
  }
}

TEST_F(Families, ARefusedIconIsAnsweredWithoutTheRuleAndNothingIsBuilt) {
  // Even a text with the phrase: the icon step comes before the build.
  backend->fail_icons(Error{platform::ErrorKind::Image, "icon refused: already exists"});
  for (const auto& k : kCreators) {
    SCOPED_TRACE(k.label);
    backend->clear_journal();
    auto answer = k.create(handle);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().display(), "icon refused: already exists");
    EXPECT_EQ(actions(k.label), Strings{});
    EXPECT_FALSE(exists(k.label));
  }
  backend->fail_icons(std::nullopt);
  EXPECT_TRUE(*overlays::ensure_gps_hud_overlay(handle));
}

TEST_F(Families, TwoEnsuresAtOnceBuildOneWindow) {
  for (const auto& k : kCreators) {
    if (!std::holds_alternative<overlays::HudRow>(overlays::overlay_row(k.label))) continue;
    SCOPED_TRACE(k.label);
    std::optional<platform::Result<bool>> a, b;
    std::atomic<int> done{0};
    std::atomic<bool> first_building{false};
    // The first build holds still until the second caller has begun a build of its own, or
    // a while has passed: unlocked, the second would find no window and build one too, and
    // the taken label's re-show would hide that it did.
    backend->before_next_build([&](const std::string&) {
      first_building = true;
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (backend->builds_begun(k.label) < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::thread first([&] { a = k.create(handle); ++done; });
    EXPECT_TRUE(backend->pump_until([&] { return first_building.load(); }));
    std::thread second([&] { b = k.create(handle); ++done; });
    EXPECT_TRUE(backend->pump_until([&] { return done.load() == 2; }));
    first.join();
    second.join();
    backend->settle();
    ASSERT_TRUE(a && b && a->ok() && b->ok());
    EXPECT_NE(**a, **b);  // one true, one false
    EXPECT_EQ(backend->builds_begun(k.label), 1u) << "the second caller found the first one's window";
    EXPECT_EQ(windows_labelled(k.label), 1u);
    EXPECT_TRUE(backend->window(k.label)->visible);
  }
}

TEST_F(Families, EachCommandTreatsAFailedVisibilityQueryItsOwnWay) {
  using Body = std::function<platform::Result<bool>()>;
  struct Case {
    const char* name;
    const char* label;
    Body body;
    bool answer;
    Strings actions;
  };
  const Case cases[] = {
      {"toggle radio hides", "radio-overlay", [&] { return overlays::toggle_radio_overlay(handle); }, false, {"hide"}},
      {"hide radio leaves it", "radio-overlay", [&] { return overlays::hide_radio_overlay(handle); }, false, {}},
      {"toggle phone hides", "phone-overlay", [&] { return overlays::toggle_phone_overlay(handle); }, false, {"hide"}},
      {"hide phone leaves it", "phone-overlay", [&] { return overlays::hide_phone_overlay(handle); }, false, {}},
      {"focus phone leaves it", "phone-overlay", [&] { return overlays::focus_phone_overlay(handle); }, false, {}},
      {"ensure phone as visible", "phone-overlay", [&] { return overlays::ensure_phone_overlay(handle, true); }, false,
       {"unminimize", "focus"}},
      {"ensure phone, no focus", "phone-overlay", [&] { return overlays::ensure_phone_overlay(handle, {}); }, false,
       {"unminimize"}},
      {"hide mdt device closes", "mdt-device-overlay", [&] { return overlays::hide_mdt_device_overlay(handle); }, true,
       {"destroy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_plain(c.label);
    backend->fail_queries(c.label, Error{platform::ErrorKind::WindowNotFound, "window not found"});
    backend->clear_journal();
    auto answer = c.body();
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, c.answer);
    backend->pump();
    EXPECT_EQ(actions(c.label), c.actions);
    backend->fail_queries(c.label, std::nullopt);
    if (auto window = overlays::find_labeled_webview_window(handle, c.label)) (void)window->destroy();
    backend->pump();
  }
  EXPECT_FALSE(exists("mdt-device-overlay"));
}

TEST_F(Families, TheRadioOverlayTogglesAndComesBackAtTheNewScale) {
  monitor(2880, 1800, 2);
  EXPECT_TRUE(*overlays::toggle_radio_overlay(handle));
  EXPECT_EQ(actions("radio-overlay"), (Strings{"build", "show", "unminimize", "focus", "prefs"}));
  EXPECT_EQ(backend->window("radio-overlay")->position.x, 1100);
  EXPECT_FALSE(*overlays::toggle_radio_overlay(handle));
  EXPECT_FALSE(backend->window("radio-overlay")->visible);
  EXPECT_FALSE(*overlays::hide_radio_overlay(handle));

  overlays::apply_saved_overlay_window_scales(handle, 1, 0.6, 1);
  backend->clear_journal();
  EXPECT_TRUE(*overlays::toggle_radio_overlay(handle));
  EXPECT_EQ(actions("radio-overlay"), (Strings{"set_size 192x516", "set_min_size 192x516", "set_max_size 192x516",
                                               "set_position 1228,320", "show", "unminimize", "focus", "prefs"}));
  EXPECT_TRUE(*overlays::hide_radio_overlay(handle));
  EXPECT_EQ(windows_labelled("radio-overlay"), 1u);
}

TEST_F(Families, ThePhoneOverlayIsEnsuredToggledFocusedAndHidden) {
  monitor(2880, 1800, 2);
  EXPECT_FALSE(*overlays::focus_phone_overlay(handle));
  EXPECT_FALSE(*overlays::hide_phone_overlay(handle));
  // Created without focus when none is asked for.
  EXPECT_TRUE(*overlays::ensure_phone_overlay(handle, std::nullopt));
  EXPECT_EQ(actions("phone-overlay"), (Strings{"build", "show", "unminimize", "prefs"}));
  auto view = backend->window("phone-overlay");
  EXPECT_FALSE(view->options.flags.focused);
  EXPECT_EQ(view->position.x, 545);
  EXPECT_EQ(view->position.y, 90);

  backend->clear_journal();
  EXPECT_FALSE(*overlays::ensure_phone_overlay(handle, true));
  EXPECT_EQ(actions("phone-overlay"), (Strings{"unminimize", "focus"}));
  backend->clear_journal();
  EXPECT_TRUE(*overlays::focus_phone_overlay(handle));
  EXPECT_EQ(actions("phone-overlay"), (Strings{"unminimize", "focus"}));

  EXPECT_TRUE(*overlays::hide_phone_overlay(handle));
  EXPECT_FALSE(*overlays::hide_phone_overlay(handle));
  EXPECT_FALSE(*overlays::focus_phone_overlay(handle));
  overlays::apply_saved_overlay_window_scales(handle, 1, 1, 1.25);
  backend->clear_journal();
  EXPECT_TRUE(*overlays::ensure_phone_overlay(handle, false));
  EXPECT_EQ(actions("phone-overlay"), (Strings{"set_size 437.5x900", "set_min_size 437.5x900", "set_max_size 437.5x900",
                                               "set_position 501.25,16", "show", "unminimize", "prefs"}));

  EXPECT_FALSE(*overlays::toggle_phone_overlay(handle));
  backend->clear_journal();
  EXPECT_TRUE(*overlays::toggle_phone_overlay(handle));
  EXPECT_EQ(actions("phone-overlay").back(), "prefs");
  EXPECT_EQ(actions("phone-overlay")[6], "focus");
  EXPECT_EQ(windows_labelled("phone-overlay"), 1u);
  // The phone overlay gone by the re-show's own lookup: nothing is shown.
  ASSERT_TRUE(overlays::find_labeled_webview_window(handle, "phone-overlay")->destroy().ok());
  backend->pump();
  backend->clear_journal();
  EXPECT_FALSE(overlays::show_existing_phone_overlay(handle, 350, 720, true));
  EXPECT_EQ(backend->journal(), Strings{});
}

TEST_F(Families, OpenCloseOverlaysToggleWithTheirLinesAndMaskedAddresses) {
  struct Case {
    const char* label;
    Create toggle;
    Strings opened;  // the lines of an opening call
    Strings closed;  // and of a closing one
  };
  // The site's address carries a user, a password and a fragment: the line keeps each in
  // its place, masked, and the query's name.
  const std::string site = std::string("https://***:***@") + config::build::kProductionDomain;
  const Case cases[] = {
      {"mdt-device-overlay", overlays::toggle_mdt_device_overlay,
       {"[corvelind-overlay] toggle mdt device invoked",
        "[corvelind-overlay] opening mdt device overlay at " + site + "/mdt/device-overlay?shell=***#***",
        "[corvelind-overlay] mdt device overlay built (label=mdt-device-overlay)"},
       {"[corvelind-overlay] toggle mdt device invoked", "[corvelind-overlay] mdt device overlay found -> closing"}},
      {"mini-mdt-overlay", overlays::toggle_mini_mdt_overlay,
       {"[corvelind-overlay] toggle invoked",
        "[corvelind-overlay] opening mini overlay at " + site + "/mdt/mini-overlay?shell=***#***",
        "[corvelind-overlay] mini overlay window built (label=mini-mdt-overlay)"},
       {"[corvelind-overlay] toggle invoked", "[corvelind-overlay] existing overlay found -> closing"}},
      {"tessor-lens-overlay", overlays::toggle_tessor_lens_overlay,
       {"[tessor-lens] toggle invoked", "[tessor-lens] opening overlay at " + site + "/mdt/tessor-lens?shell=***#***",
        "[tessor-lens] overlay window built (label=tessor-lens-overlay)"},
       {"[tessor-lens] toggle invoked", "[tessor-lens] existing overlay found -> closing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A window whose label only begins with the overlay's is not the overlay.
    open_plain(std::string(c.label) + "-x");
    for (int round = 0; round < 2; ++round) {
      backend->clear_journal();
      EXPECT_TRUE(*c.toggle(handle));
      EXPECT_EQ(stderr_texts(), c.opened);
      EXPECT_TRUE(backend->window(c.label)->visible && backend->window(c.label)->focused);
      // Hidden or not, an open overlay is closed.
      ASSERT_TRUE(overlays::find_labeled_webview_window(handle, c.label)->hide().ok());
      backend->clear_journal();
      EXPECT_FALSE(*c.toggle(handle));
      EXPECT_EQ(stderr_texts(), c.closed);
      backend->pump();
      EXPECT_FALSE(exists(c.label));
    }
  }
}

TEST_F(Families, TheMdtDeviceOverlayFollowsItsFocusWithTheClass) {
  const std::string on = overlays::mdt_device_overlay_active_script(true);
  const std::string off = overlays::mdt_device_overlay_active_script(false);
  EXPECT_EQ(on, "try{document.documentElement.classList.toggle(\"mdt-device-overlay-active\", true);}catch(e){}");
  EXPECT_EQ(on.size(), 92u);
  EXPECT_EQ(off.size(), 93u);

  overlays::apply_saved_overlay_window_scales(handle, 0.6, 1, 1);
  ASSERT_TRUE(*overlays::toggle_mdt_device_overlay(handle));
  EXPECT_EQ(actions("mdt-device-overlay"), (Strings{"build", "show", "unminimize", "focus", "prefs", "eval " + on}));
  auto view = backend->window("mdt-device-overlay");
  EXPECT_EQ(view->size.width, 492);
  EXPECT_DOUBLE_EQ(view->size.height, 330.1548568747067);
  backend->clear_journal();
  backend->focus_event("mdt-device-overlay", false);
  backend->focus_event("mdt-device-overlay", false);
  backend->focus_event("mdt-device-overlay", true);
  EXPECT_EQ(actions("mdt-device-overlay"), (Strings{"eval " + off, "eval " + off, "eval " + on}));

  // Closed only when visible (or its visibility unknown); the next toggle opens a new one.
  ASSERT_TRUE(overlays::find_labeled_webview_window(handle, "mdt-device-overlay")->hide().ok());
  EXPECT_FALSE(*overlays::hide_mdt_device_overlay(handle));
  EXPECT_TRUE(exists("mdt-device-overlay"));
  ASSERT_TRUE(overlays::find_labeled_webview_window(handle, "mdt-device-overlay")->show().ok());
  EXPECT_TRUE(*overlays::hide_mdt_device_overlay(handle));
  backend->pump();
  EXPECT_FALSE(exists("mdt-device-overlay"));
  EXPECT_FALSE(*overlays::hide_mdt_device_overlay(handle));
  backend->clear_journal();
  EXPECT_TRUE(*overlays::toggle_mdt_device_overlay(handle));
  EXPECT_EQ(actions("mdt-device-overlay").front(), "build");
}

TEST_F(Families, ScalesResizeTheOpenOverlaysOncePerChange) {
  monitor(2880, 1800, 2);
  ASSERT_TRUE(*overlays::toggle_radio_overlay(handle));
  ASSERT_TRUE(*overlays::toggle_phone_overlay(handle));
  ASSERT_TRUE(*overlays::toggle_phone_overlay(handle) == false);  // hidden, and stays so
  ASSERT_TRUE(*overlays::toggle_mdt_device_overlay(handle));
  backend->clear_journal();

  overlays::apply_saved_overlay_window_scales(handle, 1, 1, 1);
  EXPECT_EQ(stderr_texts(), Strings{"[corvelind-desktop] overlay window scales synced (mdt=1.00, radio=1.00, phone=1.00)"});
  EXPECT_EQ(actions("radio-overlay"),
            (Strings{"set_size 320x860", "set_min_size 320x860", "set_max_size 320x860", "set_position 1100,16"}));
  EXPECT_EQ(actions("phone-overlay"),
            (Strings{"set_size 350x720", "set_min_size 350x720", "set_max_size 350x720", "set_position 545,90"}));
  EXPECT_EQ(actions("mdt-device-overlay").size(), 3u);  // sized, never moved

  // The same triple again, or one that rounds to it: nothing at all.
  backend->clear_journal();
  overlays::apply_saved_overlay_window_scales(handle, 1, 1.0004, 1);
  EXPECT_EQ(backend->journal(), Strings{});

  // Through the command, with one window missing: the others still follow.
  ASSERT_TRUE(overlays::find_labeled_webview_window(handle, "mdt-device-overlay")->destroy().ok());
  backend->pump();
  backend->clear_journal();
  auto answer = page_call("sync_overlay_window_scales", {{"mdtScale", 1.25}, {"radioScale", 0.2}, {"phoneScale", 5}});
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->value, platform::Json(nullptr));
  EXPECT_EQ(stderr_texts(), Strings{"[corvelind-desktop] overlay window scales synced (mdt=1.25, radio=0.60, phone=1.60)"});
  EXPECT_EQ(actions("radio-overlay"),
            (Strings{"set_size 192x516", "set_min_size 192x516", "set_max_size 192x516", "set_position 1228,320"}));
  EXPECT_EQ(actions("phone-overlay"),
            (Strings{"set_size 560x1152", "set_min_size 560x1152", "set_max_size 560x1152", "set_position 440,16"}));
  EXPECT_FALSE(backend->window("phone-overlay")->visible);
  EXPECT_EQ(overlays::MDT_OVERLAY_SCALE_MILLIS.load(), 1250u);

  // Without a monitor the fixed places.
  no_monitor();
  backend->clear_journal();
  overlays::apply_saved_overlay_window_scales(handle, 1, 1, 1);
  EXPECT_EQ(actions("radio-overlay").back(), "set_position 20,20");
  EXPECT_EQ(actions("phone-overlay").back(), "set_position 40,40");
}

TEST_F(Families, CommandsAnswerThroughTheBridge) {
  auto refused = page_call("ensure_radio_presence_hud_overlay", {{"height", "300"}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_NE(refused->value.get<std::string>().find("height"), std::string::npos);
  EXPECT_FALSE(exists("radio-presence-hud"));

  auto created = page_call("ensure_radio_presence_hud_overlay", {{"height", nullptr}, {"other", 1}});
  ASSERT_TRUE(created && created->ok);
  EXPECT_EQ(created->value, true);
  backend->settle();
  EXPECT_EQ(backend->window("radio-presence-hud")->size.height, 280);

  auto bad_focus = page_call("ensure_phone_overlay", {{"focus", "true"}});
  ASSERT_TRUE(bad_focus);
  EXPECT_FALSE(bad_focus->ok);
  EXPECT_FALSE(exists("phone-overlay"));

  for (const char* command : {"toggle_tessor_lens_overlay", "toggle_mini_mdt_overlay", "ensure_gps_hud_overlay"}) {
    auto answer = page_call(command);
    ASSERT_TRUE(answer && answer->ok) << command;
    EXPECT_EQ(answer->value, true) << command;
  }
  auto hidden = page_call("hide_gps_hud_overlay", {{"anything", true}});
  ASSERT_TRUE(hidden && hidden->ok);
  EXPECT_EQ(hidden->value, platform::Json(nullptr));
  backend->settle();
  EXPECT_FALSE(backend->window("gps-hud")->visible);
  auto closed = page_call("close_tessor_lens_overlay");
  ASSERT_TRUE(closed && closed->ok);
  backend->settle();
  EXPECT_FALSE(exists("tessor-lens-overlay"));
}

class WithoutSite : public overlays_test::OverlayTest {
 protected:
  bool prime_site() const override { return false; }
};

TEST_F(WithoutSite, ACallThatFindsTheSiteUnsetAnswersAnErrorAndTheProcessGoesOn) {
  for (int call = 0; call < 2; ++call) {  // the second shows the lock was released
    auto answer = overlays::ensure_gps_hud_overlay(handle);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().display(), "SITE_ORIGIN not initialized");
  }
  auto toggled = overlays::toggle_mdt_device_overlay(handle);
  ASSERT_FALSE(toggled.ok());
  EXPECT_EQ(toggled.error().display(), "SITE_ORIGIN not initialized");
  EXPECT_EQ(stderr_texts(), Strings{"[corvelind-overlay] toggle mdt device invoked"});
  EXPECT_FALSE(exists("gps-hud") || exists("mdt-device-overlay"));
}

}  // namespace
