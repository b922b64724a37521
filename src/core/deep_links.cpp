#include "core/deep_links.h"

#include <optional>
#include <string_view>
#include <utility>

#include "core/main_window.h"
#include "core/site_origin.h"
#include "core/startup_log.h"
#include "platform/json.h"
#include "url/text.h"

namespace core {

namespace {

constexpr std::string_view kSignInPrefix = "corvelind://auth?";
constexpr std::string_view kNavPrefix = "corvelind://nav?";
constexpr std::string_view kConsumePath = "/api/auth/desktop/consume";
// The main window's own page, where the site returns after the sign-in.
constexpr std::string_view kMainPagePath = "/select-department?return=/mdt&shell=desktop";
constexpr std::size_t kMaxNavPathBytes = 512;

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The event's payload as the text of a JSON array.
std::string deep_link_payload_text(const platform::Json& payload) {
  if (payload.is_string()) return payload.get<std::string>();
  return payload.dump(-1, ' ', false, platform::Json::error_handler_t::replace);
}

// The value of the first query pair with exactly this key.
std::optional<std::string> first_query_value(const url::Url& link, std::string_view key) {
  if (!link.query()) return std::nullopt;
  for (auto& [k, v] : url::parse_form_urlencoded(*link.query()))
    if (k == key) return std::move(v);
  return std::nullopt;
}

// A link that comes before the setup step has fixed the site cannot form its address.
std::optional<url::Url> site_copy() {
  if (!site_origin_ready()) return std::nullopt;
  return site_origin();
}

bool acceptable_nav_path(std::string_view p) {
  return !p.empty() && p.front() == '/' && !starts_with(p, "//") && p.find("://") == std::string_view::npos &&
         p.find('\n') == std::string_view::npos && p.find('\r') == std::string_view::npos &&
         p.size() <= kMaxNavPathBytes;
}

std::optional<DeepLinkRequest> read_sign_in_link(const url::Url& link) {
  auto token = first_query_value(link, "token");
  if (!token) return std::nullopt;
  return DeepLinkRequest{DeepLinkRequest::Kind::SignIn, std::move(*token)};
}

std::optional<DeepLinkRequest> read_nav_link(const url::Url& link) {
  auto to = first_query_value(link, "to");
  if (!to || !url::is_valid_utf8(*to)) return std::nullopt;
  const std::string_view p = url::trim_unicode_white_space(*to);
  if (!acceptable_nav_path(p)) return std::nullopt;
  return DeepLinkRequest{DeepLinkRequest::Kind::Navigate, std::string(p)};
}

void sign_in(const platform::AppHandle& app, const std::string& token) {
  auto target = site_copy();
  if (!target) return;
  target->set_pathname(kConsumePath);
  // Both values are encoded whole, so a token can never add or change a pair.
  target->set_query("token=" + url::percent_encode_component(token) +
                    "&return=" + url::percent_encode_component(kMainPagePath));
  navigate_main_webview(app, *target);
}

void navigate_to_site_path(const platform::AppHandle& app, std::string_view p) {
  auto target = site_copy();
  if (!target) return;
  // The setters encode, resolve dot segments and read "\" as "/" within the path alone.
  const auto mark = p.find('?');
  target->set_pathname(p.substr(0, mark));
  if (mark == std::string_view::npos)
    target->set_query(std::nullopt);
  else
    target->set_query(p.substr(mark + 1));
  auto main = app.get_webview_window(kMainWindowLabel);
  if (!main) return;
  (void)main->navigate(target->href());
  (void)main->show();
  (void)main->set_focus();
}

}  // namespace

std::optional<DeepLinkRequest> read_deep_link(const std::string& link) {
  // Text that is not UTF-8 is no link of ours.
  if (!url::is_valid_utf8(link)) return std::nullopt;
  const std::string_view trimmed = url::trim_unicode_white_space(link);
  const std::string lowered = url::ascii_lowercase(trimmed);
  auto parsed = url::parse(trimmed);
  auto* url = std::get_if<url::Url>(&parsed);
  if (!url) return std::nullopt;
  if (starts_with(lowered, kSignInPrefix)) return read_sign_in_link(*url);
  if (starts_with(lowered, kNavPrefix)) return read_nav_link(*url);
  return std::nullopt;
}

void act_on_deep_link(const platform::AppHandle& app, const DeepLinkRequest& request) {
  switch (request.kind) {
    case DeepLinkRequest::Kind::SignIn: return sign_in(app, request.value);
    case DeepLinkRequest::Kind::Navigate: return navigate_to_site_path(app, request.value);
  }
}

void maybe_handle_deep_link(const platform::AppHandle& app, const std::string& link) {
  if (auto request = read_deep_link(link)) act_on_deep_link(app, *request);
}

std::optional<DeepLinkRequest> last_deep_link(const std::vector<std::string>& args) {
  // From the end: the first that asks for something is the one, and the rest is never read.
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg)
    if (auto request = read_deep_link(*arg)) return request;
  return std::nullopt;
}

void navigate_main_webview(const platform::AppHandle& app, const url::Url& target) {
  // One main-thread task, so that a reopened main window is there before it navigates.
  (void)app.run_on_main_thread([app, href = target.href()] {
    auto main = app.get_webview_window(kMainWindowLabel);
    if (!main) {
      (void)focus_or_open_main_window(app);
      main = app.get_webview_window(kMainWindowLabel);
      if (!main) return;
    }
    (void)main->navigate(href);
    (void)main->unminimize();
    (void)main->show();
    (void)main->set_focus();
  });
}

void handle_deep_link_event(const platform::AppHandle& app, const std::string& payload) {
  auto read = platform::parse_whole_json(payload);
  if (!read || !read->is_array()) return;
  const platform::Json& links = *read;
  std::vector<std::string> normalized;
  for (const auto& element : links) {
    if (!element.is_string()) return;
    auto parsed = url::parse(element.get_ref<const std::string&>());
    auto* url = std::get_if<url::Url>(&parsed);
    if (!url) return;
    normalized.push_back(url->href());
  }
  for (const auto& link : normalized) maybe_handle_deep_link(app, link);
}

void listen_for_deep_links(const platform::AppHandle& app) {
  // A weak hold: the subscription lives as long as the application, never longer.
  platform::WeakAppHandle weak = app.weak();
  app.listen(platform::kDeepLinkEvent, [weak](const platform::Event& event) {
    if (auto alive = weak.lock()) handle_deep_link_event(*alive, deep_link_payload_text(event.payload));
  });
}

void handle_second_launch(const platform::AppHandle& app, const std::vector<std::string>& args, const std::string&) {
  append_startup_log(app, "single-instance relaunch");
  // Read here, off the main thread, however many the launch carried.
  auto request = last_deep_link(args);
  // Queued behind the setup step, so a launch during start-up neither races its main
  // window nor reads the site before it is fixed; its link then waits for the site.
  (void)app.run_on_main_thread([app, request = std::move(request)] {
    if (!site_origin_ready()) return;
    if (request) act_on_deep_link(app, *request);
    if (!focus_or_open_main_window(app).ok()) {
      append_startup_log(app, "single-instance focus failed \u2014 recreating main window");
      (void)open_main_window(app);
      ensure_main_window_visible(app);
    }
  });
}

}  // namespace core
