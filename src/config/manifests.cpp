#include "config/manifests.h"

#include <stdexcept>

namespace config {

namespace {

using Names = std::vector<const char*>;

// A module manifest: every command gets an allow- and a deny- permission.
struct ModuleManifest {
  const char* key;
  Names commands;     // in byte order
  Names default_set;  // allow- identifiers, in the set's own order
};

const std::vector<ModuleManifest>& module_manifests() {
  static const std::vector<ModuleManifest> table = {
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
        "framework_version", "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
        "set_app_theme", "set_dock_visibility", "supports_multiple_windows", "version"},
       {"allow-version", "allow-name", "allow-framework-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
      {"core:event",
       {"emit", "emit_to", "listen", "unlisten"},
       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"},
       {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
        "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
        "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
        "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked", "allow-set-checked", "allow-set-icon"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
        "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"close"}, {"allow-close"}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
        "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
        "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_position", "webview_show", "webview_size"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
      {"core:window",
       {"activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
        "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
        "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
        "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top",
        "set_background_color", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
        "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
        "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
        "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
        "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
        "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
        "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
       {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
        "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
        "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable",
        "allow-is-minimizable", "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title",
        "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
        "allow-scene-identifier", "allow-internal-toggle-maximize"}},
      {"deep-link", {"get_current", "is_registered", "register", "unregister"}, {"allow-get-current"}},
      {"global-shortcut", {"is_registered", "register", "register_all", "unregister", "unregister_all"}, {}},
      {"shell", {"execute", "kill", "open", "spawn", "stdin_write"}, {"allow-open"}},
      {"updater",
       {"check", "download", "download_and_install", "install"},
       {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
  };
  return table;
}

// The shell's own permissions, each with its commands in order.
struct AppPermission {
  const char* identifier;
  Names allowed;
};

const std::vector<AppPermission>& app_permissions() {
  static const std::vector<AppPermission> table = {
      {"allow-desktop-shell-commands",
       {"open_system_url", "open_discord_login_external", "get_desktop_site_channel", "set_desktop_site_channel",
        "restart_app", "sync_radio_ptt_key", "sync_overlay_toggle_keys", "sync_overlay_window_scales",
        "ensure_macos_media_devices", "set_discord_activity", "clear_discord_activity"}},
      {"allow-overlay-commands",
       {"toggle_mini_mdt_overlay", "toggle_mdt_device_overlay", "hide_mdt_device_overlay", "toggle_radio_overlay",
        "hide_radio_overlay", "toggle_phone_overlay", "ensure_phone_overlay", "focus_phone_overlay",
        "hide_phone_overlay", "ensure_dispatch_hud_overlay", "hide_dispatch_hud_overlay",
        "ensure_radio_presence_hud_overlay", "hide_radio_presence_hud_overlay", "ensure_bodycam_hud_overlay",
        "hide_bodycam_hud_overlay", "ensure_location_hud_overlay", "hide_location_hud_overlay",
        "ensure_gps_hud_overlay", "hide_gps_hud_overlay", "ensure_signal_hud_overlay", "hide_signal_hud_overlay",
        "is_roblox_foreground", "detect_vehicle_hud_ui", "focus_main_window"}},
  };
  return table;
}

// The umbrella manifest's default set: the nine core modules' default sets.
const Names kCoreDefaultSet = {"core:path:default", "core:event:default",     "core:window:default",
                               "core:webview:default", "core:app:default",   "core:image:default",
                               "core:resources:default", "core:menu:default", "core:tray:default"};

ManifestPermissionSet default_set(const Names& identifiers) {
  return {"default", "", std::vector<std::string>(identifiers.begin(), identifiers.end())};
}

std::string dashed(std::string name) {
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

std::vector<ResolvedPermission> expand(const ManifestMap& manifests, const std::string& manifest,
                                       const std::string& identifier, int depth);

}  // namespace

ManifestMap build_permission_manifests() {
  ManifestMap map;

  PermissionManifest app;
  for (const auto& p : app_permissions())
    app.permissions.emplace(p.identifier, ManifestPermission{p.identifier, {p.allowed.begin(), p.allowed.end()}, {}});
  map.emplace(kAppManifestKey, std::move(app));

  PermissionManifest core;
  core.default_set = default_set(kCoreDefaultSet);
  map.emplace("core", std::move(core));

  for (const auto& m : module_manifests()) {
    PermissionManifest manifest;
    manifest.default_set = default_set(m.default_set);
    for (const char* command : m.commands) {
      const std::string d = dashed(command);
      manifest.permissions.emplace("allow-" + d, ManifestPermission{"allow-" + d, {command}, {}});
      manifest.permissions.emplace("deny-" + d, ManifestPermission{"deny-" + d, {}, {command}});
    }
    map.emplace(m.key, std::move(manifest));
  }
  return map;
}

std::vector<ResolvedPermission> expand_permission(const ManifestMap& manifests, const std::string& manifest,
                                                  const std::string& identifier) {
  return expand(manifests, manifest, identifier, 0);
}

namespace {

std::vector<ResolvedPermission> expand(const ManifestMap& manifests, const std::string& manifest,
                                       const std::string& identifier, int depth) {
  // Sets name sets only a level or two deep; a cycle would never end.
  if (depth > 8) throw std::runtime_error("permission sets nest too deeply at `" + manifest + ":" + identifier + "`");
  auto m = manifests.find(manifest);
  if (m == manifests.end()) throw std::runtime_error("unknown permission manifest `" + manifest + "`");
  if (auto p = m->second.permissions.find(identifier); p != m->second.permissions.end())
    return {ResolvedPermission{manifest, &p->second}};

  const ManifestPermissionSet* set = nullptr;
  if (identifier == "default" && m->second.default_set) set = &*m->second.default_set;
  if (auto s = m->second.sets.find(identifier); !set && s != m->second.sets.end()) set = &s->second;
  if (!set) throw std::runtime_error("unknown permission `" + manifest + ":" + identifier + "`");

  std::vector<ResolvedPermission> out;
  for (const std::string& ref : set->permissions) {
    // "core:path:default": the manifest key is all but the last part.
    const std::size_t colon = ref.rfind(':');
    auto part = colon == std::string::npos ? expand(manifests, manifest, ref, depth + 1)
                                           : expand(manifests, ref.substr(0, colon), ref.substr(colon + 1), depth + 1);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

}  // namespace

}  // namespace config
