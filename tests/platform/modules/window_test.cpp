// Window queries and actions, on the calling window or on one named by its label.
#include "fixture.h"

using namespace modules_test;
using platform::Json;

namespace {

TEST_F(ModulesFixture, CloseGoesThroughCloseRequested) {
  int requests = 0;
  bool keep_open = true;
  handle.get_webview_window("main")->on_window_event([&](const platform::WindowEvent& e) {
    if (e.kind != platform::WindowEventKind::CloseRequested) return;
    ++requests;
    if (keep_open) e.prevent_close();
  });

  // A HUD's page may close the main window; the main window's handler decides.
  EXPECT_EQ(ok("plugin:window|close", Json{{"label", "main"}}, "gps-hud"), nullptr);
  backend->settle();
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(handle.get_webview_window("main").has_value());

  keep_open = false;
  ok("plugin:window|close", Json{{"label", "main"}}, "gps-hud");
  backend->settle();
  EXPECT_EQ(requests, 2);
  EXPECT_FALSE(handle.get_webview_window("main").has_value());
  EXPECT_EQ(error("plugin:window|close", Json{{"label", "main"}}, "gps-hud"), "window `main` not found");
}

TEST_F(ModulesFixture, ActionsActOnTheNamedOrCallingWindow) {
  backend->clear_journal();
  ok("plugin:window|show", Json{{"label", "main"}}, "gps-hud");
  ok("plugin:window|set_focus");
  ok("plugin:window|unminimize", Json{{"label", "main"}});
  ok("plugin:window|set_ignore_cursor_events", Json{{"ignore", true}}, "gps-hud");
  ok("plugin:window|start_dragging", Json{{"label", "gps-hud"}});
  ok("plugin:window|internal_toggle_maximize");
  std::vector<std::string> actions;
  for (auto& e : backend->journal())
    if (e.rfind("answer", 0) != 0) actions.push_back(e);
  EXPECT_EQ(actions, (std::vector<std::string>{"show main", "focus main", "unminimize main",
                                               "set_ignore_cursor_events true gps-hud", "start_dragging gps-hud",
                                               "toggle_maximize main"}));
  EXPECT_EQ(ok("plugin:window|is_maximized"), true);
}

TEST_F(ModulesFixture, TheMaximizeToggleLeavesAFixedSizeWindowAlone) {
  platform::WindowOptions fixed;
  fixed.flags.resizable = false;
  open_window("radio-overlay", fixed);
  ok("plugin:window|internal_toggle_maximize", Json::object(), "radio-overlay");
  EXPECT_EQ(ok("plugin:window|is_maximized", Json::object(), "radio-overlay"), false);
}

TEST_F(ModulesFixture, QueriesAnswerForTheNamedWindow) {
  platform::WindowOptions hud;
  hud.flags.always_on_top = true;
  hud.flags.decorations = false;
  hud.flags.visible = false;
  open_window("signal-hud", hud);
  const std::pair<const char*, Json> cases[] = {
      {"plugin:window|title", "Title of signal-hud"},
      {"plugin:window|inner_size", {{"width", 800.0}, {"height", 600.0}}},
      {"plugin:window|outer_size", {{"width", 800.0}, {"height", 600.0}}},
      {"plugin:window|outer_position", {{"x", 10.0}, {"y", 20.0}}},
      {"plugin:window|inner_position", {{"x", 10.0}, {"y", 20.0}}},
      {"plugin:window|scale_factor", 1.0},
      {"plugin:window|is_visible", false},
      {"plugin:window|is_focused", false},
      {"plugin:window|is_always_on_top", true},
      {"plugin:window|is_decorated", false},
      {"plugin:window|is_resizable", true},
      {"plugin:window|is_enabled", true},
      {"plugin:window|is_fullscreen", false},
      {"plugin:window|theme", nullptr},
      {"plugin:webview|webview_size", {{"width", 800.0}, {"height", 600.0}}},
      {"plugin:webview|webview_position", {{"x", 0.0}, {"y", 0.0}}},
  };
  for (const auto& [key, answer] : cases) EXPECT_EQ(ok(key, Json{{"label", "signal-hud"}}), answer) << key;

  EXPECT_EQ(ok("plugin:window|get_all_windows"), Json({"gps-hud", "main", "signal-hud"}));
  EXPECT_EQ(ok("plugin:webview|get_all_webviews")[2], (Json{{"label", "signal-hud"}, {"windowLabel", "signal-hud"}}));
}

TEST_F(ModulesFixture, MonitorsAndTheCursor) {
  const Json primary = ok("plugin:window|primary_monitor");
  EXPECT_EQ(primary["size"], (Json{{"width", 1920}, {"height", 1080}}));
  EXPECT_EQ(primary["scaleFactor"], 1.0);
  EXPECT_EQ(ok("plugin:window|available_monitors"), Json::array({primary}));
  EXPECT_EQ(ok("plugin:window|current_monitor", Json{{"label", "gps-hud"}}), primary);
  EXPECT_EQ(ok("plugin:window|monitor_from_point", Json{{"x", 1919}, {"y", 0}}), primary);
  EXPECT_EQ(ok("plugin:window|monitor_from_point", Json{{"x", 1920}, {"y", 0}}), nullptr);

  backend->set_primary_monitor(std::optional<platform::Monitor>());
  EXPECT_EQ(ok("plugin:window|primary_monitor"), nullptr);
  EXPECT_EQ(ok("plugin:window|available_monitors"), Json::array());

  EXPECT_EQ(error("plugin:window|cursor_position"), "the cursor position is not available on this platform");
}

TEST_F(ModulesFixture, AFailingQueryIsTheCommandsError) {
  backend->fail_queries("gps-hud", platform::Error{platform::ErrorKind::Other, "query failed"});
  EXPECT_EQ(error("plugin:window|is_visible", Json{{"label", "gps-hud"}}), "query failed");
}

}  // namespace
