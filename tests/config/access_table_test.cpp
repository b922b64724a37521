#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "built_context.h"
#include "config/access_table.h"

namespace {

// Written out from the lists of the command table, not from the code's own tables.
const std::vector<std::string> kShellKeys = {
    "clear_discord_activity", "detect_vehicle_hud_ui", "ensure_bodycam_hud_overlay", "ensure_dispatch_hud_overlay",
    "ensure_gps_hud_overlay", "ensure_location_hud_overlay", "ensure_macos_media_devices", "ensure_phone_overlay",
    "ensure_radio_presence_hud_overlay", "ensure_signal_hud_overlay", "focus_main_window", "focus_phone_overlay",
    "get_desktop_site_channel", "hide_bodycam_hud_overlay", "hide_dispatch_hud_overlay", "hide_gps_hud_overlay",
    "hide_location_hud_overlay", "hide_mdt_device_overlay", "hide_phone_overlay", "hide_radio_overlay",
    "hide_radio_presence_hud_overlay", "hide_signal_hud_overlay", "is_roblox_foreground",
    "open_discord_login_external", "open_system_url", "restart_app", "set_desktop_site_channel",
    "set_discord_activity", "sync_overlay_toggle_keys", "sync_overlay_window_scales", "sync_radio_ptt_key",
    "toggle_mdt_device_overlay", "toggle_mini_mdt_overlay", "toggle_phone_overlay", "toggle_radio_overlay"};

std::vector<std::string> prefixed(const std::string& prefix, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(prefix + n);
  return out;
}

std::vector<std::string> platform_keys() {
  std::vector<std::vector<std::string>> modules = {
      prefixed("plugin:app|", {"bundle_type", "framework_version", "identifier", "name", "register_listener",
                               "remove_listener", "supports_multiple_windows", "version"}),
      prefixed("plugin:deep-link|", {"get_current"}),
      prefixed("plugin:event|", {"emit", "emit_to", "listen", "unlisten"}),
      prefixed("plugin:image|", {"from_bytes", "from_path", "new", "rgba", "size"}),
      prefixed("plugin:menu|",
               {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}),
      prefixed("plugin:path|", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                                "resolve_directory"}),
      prefixed("plugin:resources|", {"close"}),
      prefixed("plugin:shell|", {"open"}),
      prefixed("plugin:tray|", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                                "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                                "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}),
      prefixed("plugin:updater|", {"check", "download", "download_and_install", "install"}),
      prefixed("plugin:webview|",
               {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}),
      prefixed("plugin:window|",
               {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position",
                "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
                "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_focus",
                "set_ignore_cursor_events", "show", "start_dragging", "theme", "title", "unminimize"}),
  };
  std::vector<std::string> keys;
  for (const auto& m : modules) keys.insert(keys.end(), m.begin(), m.end());
  return keys;
}

const std::vector<std::string> kLabels = {"bodycam-hud",      "dispatch-hud",  "gps-hud",       "location-hud",
                                          "main",             "mdt-device-overlay", "mini-mdt-overlay",
                                          "phone-overlay",    "radio-overlay", "radio-presence-hud", "signal-hud"};

const std::vector<std::string> kOrigins = {"http://localhost:*/*",   "http://127.0.0.1:*/*",
                                           "https://corvelind.app/*", "https://*.corvelind.app/*",
                                           "https://corvelind.net/*", "https://*.corvelind.net/*"};

const std::set<std::string> kDoubled = {"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
                                        "plugin:window|is_focused"};

TEST(ConfigAccessTable, HoldsExactlyTheGrantedKeysInByteOrder) {
  std::vector<std::string> expected = kShellKeys;
  const auto plugin = platform_keys();
  ASSERT_EQ(kShellKeys.size(), 35u);
  ASSERT_EQ(plugin.size(), 104u);
  // Byte order puts the platform keys between open_system_url and restart_app.
  expected.insert(expected.begin() + 25, plugin.begin(), plugin.end());

  std::vector<std::string> actual;
  for (const auto& [key, grants] : built_table().grants) actual.push_back(key);
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(actual.size(), 139u);
}

TEST(ConfigAccessTable, EveryKeyCarriesTheGrantSetOnceOrTwice) {
  std::size_t total = 0;
  for (const auto& [key, grants] : built_table().grants) {
    const std::size_t sets = kDoubled.count(key) ? 2 : 1;
    ASSERT_EQ(grants.size(), 7 * sets) << key;
    total += grants.size();
    for (std::size_t i = 0; i < grants.size(); ++i) {
      const config::CommandGrant& g = grants[i];
      const std::size_t order = i % 7;
      if (order == 0) {
        EXPECT_TRUE(std::holds_alternative<config::AppServed>(g.origin)) << key;
      } else {
        const auto* remote = std::get_if<config::RemoteUrl>(&g.origin);
        ASSERT_NE(remote, nullptr) << key;
        EXPECT_EQ(remote->pattern, kOrigins[order - 1]) << key;
      }
      std::vector<std::string> labels;
      for (const auto& p : g.window_labels) labels.push_back(p.text());
      EXPECT_EQ(labels, kLabels) << key;
      EXPECT_TRUE(g.webview_labels.empty());
      EXPECT_FALSE(g.scope.has_value());
    }
  }
  EXPECT_EQ(total, 1001u);
  EXPECT_TRUE(built_table().refusals.empty());
  EXPECT_TRUE(built_table().scopes_by_id.empty());
  EXPECT_TRUE(built_table().shared_scopes.empty());
  EXPECT_TRUE(built_table().shell_commands_guarded);
}

TEST(ConfigAccessTable, PatternsThatDoNotCompileStopTheBuild) {
  const auto manifests = config::build_permission_manifests();
  for (const char* domain : {"", "evil test", "corvelind.app:99999", "*.corvelind.app", "x@corvelind.app"})
    EXPECT_THROW(config::build_command_access_table(manifests, domain, "corvelind.net"), std::runtime_error)
        << domain;
  EXPECT_THROW(config::build_command_access_table(manifests, "corvelind.app", "corvelind.net:8443x"), std::runtime_error);
  // A second domain is as good as the first.
  const auto table = config::build_command_access_table(manifests, "example.org", "example.com");
  platform::AccessRequest r{"restart_app", "main", "main", "https://www.example.com/", false};
  EXPECT_TRUE(config::check_command_access(table, r).allowed);
  r.origin = "https://corvelind.app/";
  EXPECT_FALSE(config::check_command_access(table, r).allowed);
}

}  // namespace
