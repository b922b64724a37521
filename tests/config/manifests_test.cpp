#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "built_context.h"
#include "config/manifests.h"

namespace {

// The manifest table, written out independently: key, default-set size (-1: no set),
// permissions, commands.
struct Row {
  std::string key;
  int default_set;
  std::size_t permissions;
  std::size_t commands;
};

const std::vector<Row> kRows = {
    {"__app-acl__", -1, 2, 35},   {"core", 9, 0, 0},          {"core:app", 8, 30, 15},
    {"core:event", 4, 8, 4},      {"core:image", 5, 10, 5},   {"core:menu", 22, 44, 22},
    {"core:path", 8, 16, 8},      {"core:resources", 1, 2, 1}, {"core:tray", 12, 24, 12},
    {"core:webview", 4, 36, 18},  {"core:window", 28, 156, 78}, {"deep-link", 1, 8, 4},
    {"global-shortcut", 0, 10, 5}, {"shell", 1, 10, 5},       {"updater", 4, 8, 4},
};

std::set<std::string> commands_of(const config::PermissionManifest& m) {
  std::set<std::string> out;
  for (const auto& [id, p] : m.permissions) {
    out.insert(p.allowed.begin(), p.allowed.end());
    out.insert(p.denied.begin(), p.denied.end());
  }
  return out;
}

std::vector<std::string> ids(const std::vector<config::ResolvedPermission>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(p.manifest + ":" + p.permission->identifier);
  return out;
}

TEST(ConfigManifests, CountsAndOrderMatchTheManifestTable) {
  const auto& map = built_manifests();
  std::vector<std::string> keys;
  for (const auto& [key, m] : map) keys.push_back(key);
  std::vector<std::string> expected;
  for (const Row& r : kRows) expected.push_back(r.key);
  EXPECT_EQ(keys, expected);

  std::size_t permissions = 0;
  for (const Row& r : kRows) {
    const auto& m = map.at(r.key);
    if (r.default_set < 0) {
      EXPECT_FALSE(m.default_set.has_value()) << r.key;
    } else {
      ASSERT_TRUE(m.default_set.has_value()) << r.key;
      EXPECT_EQ(m.default_set->identifier, "default");
      EXPECT_EQ(m.default_set->description, "");
      EXPECT_EQ(m.default_set->permissions.size(), static_cast<std::size_t>(r.default_set)) << r.key;
    }
    EXPECT_EQ(m.permissions.size(), r.permissions) << r.key;
    EXPECT_EQ(commands_of(m).size(), r.commands) << r.key;
    EXPECT_TRUE(m.sets.empty());
    permissions += m.permissions.size();
  }
  EXPECT_EQ(permissions, 364u);
}

TEST(ConfigManifests, ModuleManifestsFollowTheAllowDenyRule) {
  for (const auto& [key, m] : built_manifests()) {
    if (key == "__app-acl__" || key == "core") continue;
    EXPECT_EQ(m.permissions.size(), 2 * commands_of(m).size()) << key;
    bool seen_deny = false;
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id, p.identifier);
      EXPECT_EQ(p.allowed.size() + p.denied.size(), 1u) << id;
      const std::string command = p.allowed.empty() ? p.denied[0] : p.allowed[0];
      std::string dashed = command;
      for (char& c : dashed) c = c == '_' ? '-' : c;
      EXPECT_EQ(id, (p.allowed.empty() ? "deny-" : "allow-") + dashed) << key;
      // allow- entries come first in map order
      if (id.rfind("deny-", 0) == 0) {
        seen_deny = true;
      } else {
        EXPECT_FALSE(seen_deny) << key << " " << id;
      }
    }
    for (const auto& ref : m.default_set->permissions) {
      ASSERT_TRUE(m.permissions.count(ref)) << key << " " << ref;
      EXPECT_EQ(ref.rfind("allow-", 0), 0u) << ref;
    }
  }
}

TEST(ConfigManifests, TheShellsOwnManifest) {
  const auto& app = built_manifests().at("__app-acl__");
  EXPECT_EQ(app.permissions.at("allow-desktop-shell-commands").allowed,
            (std::vector<std::string>{"open_system_url", "open_discord_login_external", "get_desktop_site_channel",
                                      "set_desktop_site_channel", "restart_app", "sync_radio_ptt_key",
                                      "sync_overlay_toggle_keys", "sync_overlay_window_scales",
                                      "ensure_macos_media_devices", "set_discord_activity", "clear_discord_activity"}));
  EXPECT_EQ(app.permissions.at("allow-overlay-commands").allowed,
            (std::vector<std::string>{
                "toggle_mini_mdt_overlay", "toggle_mdt_device_overlay", "hide_mdt_device_overlay",
                "toggle_radio_overlay", "hide_radio_overlay", "toggle_phone_overlay", "ensure_phone_overlay",
                "focus_phone_overlay", "hide_phone_overlay", "ensure_dispatch_hud_overlay", "hide_dispatch_hud_overlay",
                "ensure_radio_presence_hud_overlay", "hide_radio_presence_hud_overlay", "ensure_bodycam_hud_overlay",
                "hide_bodycam_hud_overlay", "ensure_location_hud_overlay", "hide_location_hud_overlay",
                "ensure_gps_hud_overlay", "hide_gps_hud_overlay", "ensure_signal_hud_overlay",
                "hide_signal_hud_overlay", "is_roblox_foreground", "detect_vehicle_hud_ui", "focus_main_window"}));
  const auto commands = commands_of(app);
  EXPECT_FALSE(commands.count("toggle_tessor_lens_overlay"));
  EXPECT_FALSE(commands.count("close_tessor_lens_overlay"));
}

TEST(ConfigManifests, SetsExpandThroughOtherManifests) {
  const auto& map = built_manifests();
  EXPECT_EQ(map.at("core").default_set->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  const auto core = config::expand_permission(map, "core", "default");
  EXPECT_EQ(core.size(), 92u);
  const auto names = ids(core);
  EXPECT_EQ(names.front(), "core:path:allow-resolve-directory");
  EXPECT_EQ(names.back(), "core:tray:allow-set-show-menu-on-left-click");

  EXPECT_EQ(ids(config::expand_permission(map, "core:webview", "default")),
            (std::vector<std::string>{"core:webview:allow-get-all-webviews", "core:webview:allow-webview-position",
                                      "core:webview:allow-webview-size",
                                      "core:webview:allow-internal-toggle-devtools"}));
  EXPECT_EQ(ids(config::expand_permission(map, "shell", "default")), std::vector<std::string>{"shell:allow-open"});
  EXPECT_EQ(ids(config::expand_permission(map, "deep-link", "default")),
            std::vector<std::string>{"deep-link:allow-get-current"});
  EXPECT_EQ(ids(config::expand_permission(map, "updater", "default")),
            (std::vector<std::string>{"updater:allow-check", "updater:allow-download", "updater:allow-install",
                                      "updater:allow-download-and-install"}));
  EXPECT_TRUE(config::expand_permission(map, "global-shortcut", "default").empty());
}

TEST(ConfigManifests, LookupsTellPresentFromAbsent) {
  const auto& map = built_manifests();
  EXPECT_THROW(config::expand_permission(map, "__app-acl__", "default"), std::runtime_error);
  EXPECT_THROW(config::expand_permission(map, "core", "allow-new"), std::runtime_error);
  EXPECT_THROW(config::expand_permission(map, "nope", "default"), std::runtime_error);
  for (const char* key : {"core:image", "core:menu", "core:tray"}) {
    const auto p = config::expand_permission(map, key, "allow-new");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].manifest, key);
    EXPECT_EQ(p[0].permission->allowed, std::vector<std::string>{"new"});
  }
  const auto& app = map.at("core:app");
  EXPECT_EQ(app.permissions.at("deny-framework-version").denied, std::vector<std::string>{"framework_version"});
  const auto& set = app.default_set->permissions;
  EXPECT_NE(std::find(set.begin(), set.end(), "allow-framework-version"), set.end());
  EXPECT_EQ(std::find(set.begin(), set.end(), "deny-framework-version"), set.end());
  const auto& menu = map.at("core:menu").permissions;
  EXPECT_EQ(menu.at("allow-set-as-windows-menu-for-nsapp").allowed,
            std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
  EXPECT_EQ(menu.at("deny-set-as-windows-menu-for-nsapp").denied,
            std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
}

}  // namespace
