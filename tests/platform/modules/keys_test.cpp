// Every granted platform key has a handler; the ones the platform does not carry pass the
// check and then fail with their own texts.
#include <map>

#include "fixture.h"
#include "platform/command.h"

using namespace modules_test;
using platform::Json;

namespace {

const char* const kPlatformKeys[] = {
    "plugin:app|bundle_type", "plugin:app|framework_version", "plugin:app|identifier", "plugin:app|name",
    "plugin:app|register_listener", "plugin:app|remove_listener", "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:deep-link|get_current",
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba", "plugin:image|size",
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup",
    "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
    "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:shell|open",
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|close",
    "plugin:window|current_monitor", "plugin:window|cursor_position", "plugin:window|get_all_windows",
    "plugin:window|inner_position", "plugin:window|inner_size", "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top", "plugin:window|is_closable", "plugin:window|is_decorated",
    "plugin:window|is_enabled", "plugin:window|is_focused", "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable", "plugin:window|is_maximized", "plugin:window|is_minimizable",
    "plugin:window|is_minimized", "plugin:window|is_resizable", "plugin:window|is_visible",
    "plugin:window|monitor_from_point", "plugin:window|outer_position", "plugin:window|outer_size",
    "plugin:window|primary_monitor", "plugin:window|scale_factor", "plugin:window|scene_identifier",
    "plugin:window|set_focus", "plugin:window|set_ignore_cursor_events", "plugin:window|show",
    "plugin:window|start_dragging", "plugin:window|theme", "plugin:window|title", "plugin:window|unminimize",
};

const std::map<std::string, std::string> kNotCarried = {
    {"plugin:app|register_listener", "Command register_listener not found"},
    {"plugin:app|remove_listener", "Command remove_listener not found"},
    {"plugin:webview|internal_toggle_devtools", "Command internal_toggle_devtools not found"},
    {"plugin:window|activity_name", "Command activity_name not found"},
    {"plugin:window|scene_identifier", "Command scene_identifier not found"},
};

std::string expected_failure(const std::string& key) {
  if (key.rfind("plugin:tray|", 0) == 0) return "plugin tray not found";
  auto it = kNotCarried.find(key);
  return it == kNotCarried.end() ? "" : it->second;
}

struct EveryKey : ModulesFixture, ::testing::WithParamInterface<const char*> {};

TEST_P(EveryKey, IsAnsweredByItsModule) {
  const std::string key = GetParam();
  ASSERT_TRUE(platform::has_plugin_command(key));
  // Named arguments that fit no command: each answers a value or its own refusal.
  for (Json args : {Json::object(), Json{{"label", "gps-hud"}, {"rid", 999999}}}) {
    auto answer = call(key, args);
    ASSERT_NE(answer.value, Json("no answer within the wait")) << key;
    const std::string failure = expected_failure(key);
    if (!failure.empty()) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, Json(failure)) << key;
      continue;
    }
    const std::string command = key.substr(key.find('|') + 1);
    EXPECT_NE(answer.value, Json(platform::not_found_text(key))) << key;
    EXPECT_NE(answer.value, Json(platform::not_found_text(command))) << key;
  }
}

std::string test_name(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param + 7;  // past "plugin:"
  for (auto& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(PlatformKeys, EveryKey, ::testing::ValuesIn(kPlatformKeys), test_name);

TEST(PlatformKeyList, HoldsTheHundredAndFourGrantedKeys) {
  std::set<std::string> keys(std::begin(kPlatformKeys), std::end(kPlatformKeys));
  EXPECT_EQ(keys.size(), 104u);
}

TEST_F(ModulesFixture, KeysAreExactBytes) {
  for (const char* key : {"plugin:window|Close", "plugin:window|close ", "plugin:Window|close", "plugin:tray"})
    EXPECT_EQ(error(key), platform::not_found_text(key));
}

}  // namespace
