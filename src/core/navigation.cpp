#include "core/navigation.h"

#include <array>
#include <chrono>

#include "config/build_settings.h"
#include "core/site_origin.h"
#include "core/window_recipe.h"
#include "platform/diag.h"
#include "platform/runtime.h"
#include "url/text.h"

namespace core {

namespace {

constexpr std::array<std::string_view, 14> DESKTOP_ALLOWED_PREFIXES = {
    "/select-department", "/download", "/mdt",    "/desktop-radio", "/pricing",
    "/api/",              "/auth/",    "/banned", "/civilian",      "/_next/",
    "/images/",           "/icons/",   "/department-bento/",        "/scanner-editor/",
};

constexpr std::array<std::string_view, 4> MDT_DEVICE_OVERLAY_ALLOWED_PREFIXES = {"/api/", "/auth/", "/banned", "/_next/"};

constexpr std::array<std::string_view, 11> STATIC_ASSET_SUFFIXES = {
    ".png", ".jpg", ".jpeg", ".webp", ".svg", ".ico", ".gif", ".woff2", ".css", ".js", ".map",
};

constexpr auto POST_LOGOUT_REROUTE_DELAY = std::chrono::milliseconds(40);
constexpr std::string_view POST_LOGOUT_PATH = "/auth/discord";

bool starts_with_any(std::string_view path, auto const& prefixes) {
  for (auto prefix : prefixes)
    if (path.starts_with(prefix)) return true;
  return false;
}

bool is_site_root(std::string_view path) { return path.empty() || path == "/"; }

// The host as the comparisons see it: absent (none or empty), a name, or an address.
struct HostKey {
  int kind = 0;
  std::string name;
  std::uint32_t v4 = 0;
  std::array<std::uint16_t, 8> v6{};
  bool operator==(const HostKey&) const = default;
};

HostKey host_key(const url::Host& host) {
  HostKey key;
  if (auto* d = std::get_if<url::HostDomain>(&host)) {
    key.kind = 1;
    key.name = d->ascii;
  } else if (auto* o = std::get_if<url::HostOpaque>(&host)) {
    key.kind = 1;
    key.name = o->text;
  } else if (auto* v4 = std::get_if<url::HostIpv4>(&host)) {
    key.kind = 2;
    key.v4 = v4->address;
  } else if (auto* v6 = std::get_if<url::HostIpv6>(&host)) {
    key.kind = 3;
    key.v6 = v6->pieces;
  }
  return key;
}

// The shared head of both policies; nullopt when the path rules decide.
std::optional<bool> scheme_and_origin_rule(const url::Url& target, const url::Url& origin) {
  if (target.scheme() == "about") return true;
  if (target.scheme() != "http" && target.scheme() != "https") return false;
  if (!same_document_origin(target, origin)) return external_auth_nav_allowed(target);
  return std::nullopt;
}

bool host_is_or_is_under(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

bool same_document_origin(const url::Url& a, const url::Url& b) {
  if (a.scheme() != b.scheme()) return false;
  if (!(host_key(a.host()) == host_key(b.host()))) return false;
  return a.port() == b.port();
}

bool desktop_navigation_allowed(const url::Url& target, const url::Url& site_origin) {
  if (auto decided = scheme_and_origin_rule(target, site_origin)) return *decided;
  const std::string path = target.path();
  if (is_site_root(path)) return false;
  // Before the asset test, so that nothing under it loads, images included.
  if (path.starts_with("/dashboard")) return false;
  if (starts_with_any(path, DESKTOP_ALLOWED_PREFIXES)) return true;
  return static_asset_path(path);
}

bool mdt_device_overlay_navigation_allowed(const url::Url& target, const url::Url& site_origin) {
  if (auto decided = scheme_and_origin_rule(target, site_origin)) return *decided;
  const std::string path = target.path();
  if (path.starts_with("/mdt/device-overlay")) return true;
  if (starts_with_any(path, MDT_DEVICE_OVERLAY_ALLOWED_PREFIXES)) return true;
  return static_asset_path(path);
}

bool external_auth_nav_allowed(const url::Url& target) {
  const std::string host = url::ascii_lowercase(url::host_to_string(target.host()));
  if (host.empty()) return false;
  const std::string_view discord = config::build::kDiscordWebDomain;
  const std::string_view roblox = config::build::kRobloxWebDomain;
  const std::string roblox_www = "www." + std::string(roblox);
  return host_is_or_is_under(host, discord) || host_is_or_is_under(host, roblox) || host == roblox_www ||
         host == config::build::kDiscordCdnHost;
}

bool static_asset_path(std::string_view path) {
  for (auto suffix : STATIC_ASSET_SUFFIXES)
    if (path.ends_with(suffix)) return true;
  return false;
}

bool guard_main_window_navigation(const platform::AppHandle& app, const url::Url& site_origin, const url::Url& target) {
  if (same_document_origin(target, site_origin) && is_site_root(target.path())) {
    reroute_post_logout_root(app);
    return false;
  }
  return desktop_navigation_allowed(target, site_origin);
}

void reroute_post_logout_root(const platform::AppHandle& app) {
  auto spawned = platform::spawn_detached({}, [app] {
    platform::sleep_for(POST_LOGOUT_REROUTE_DELAY);
    // The one address that keeps the site's query: only the path changes.
    url::Url target = site_origin();
    target.set_pathname(POST_LOGOUT_PATH);
    (void)app.run_on_main_thread([app, href = target.href()] {
      if (auto main = app.get_webview_window(kMainWindowLabel)) (void)main->navigate(href);
    });
  });
  if (!spawned.ok()) platform::diag::abort_process("failed to spawn thread: " + spawned.error().display());
}

}  // namespace core
