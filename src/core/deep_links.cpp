#include "core/deep_links.h"

#include <optional>
#include <string_view>
#include <utility>

#include "core/main_window.h"
#include "core/site_origin.h"
#include "core/startup_log.h"
#include "platform/json.h"

namespace core {

namespace {

constexpr std::string_view kSignInPrefix = "corvelind://auth?";
constexpr std::string_view kNavPrefix = "corvelind://nav?";
constexpr std::string_view kConsumePath = "/api/auth/desktop/consume";
// The main window's own page, where the site returns after the sign-in.
constexpr std::string_view kMainPagePath = "/select-department?return=/mdt&shell=desktop";
constexpr std::size_t kMaxNavPathBytes = 512;

// Length of the UTF-8 sequence at s[at] and its code point; 0 when it is malformed.
std::size_t utf8_sequence(std::string_view s, std::size_t at, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  std::size_t len = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (at + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[at + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool valid_utf8(std::string_view s) {
  char32_t cp = 0;
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t len = utf8_sequence(s, at, cp);
    if (len == 0) return false;
    at += len;
  }
  return true;
}

// The Unicode White_Space property.
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// s must be valid UTF-8.
std::string_view trim_white_space(std::string_view s) {
  char32_t cp = 0;
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t len = utf8_sequence(s, begin, cp);
    if (!white_space(cp)) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    utf8_sequence(s, start, cp);
    if (!white_space(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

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

void handle_sign_in_link(const platform::AppHandle& app, const url::Url& link) {
  auto token = first_query_value(link, "token");
  if (!token) return;
  auto target = site_copy();
  if (!target) return;
  target->set_pathname(kConsumePath);
  // Both values are encoded whole, so a token can never add or change a pair.
  target->set_query("token=" + url::percent_encode_component(*token) +
                    "&return=" + url::percent_encode_component(kMainPagePath));
  navigate_main_webview(app, *target);
}

bool acceptable_nav_path(std::string_view p) {
  return !p.empty() && p.front() == '/' && !starts_with(p, "//") && p.find("://") == std::string_view::npos &&
         p.find('\n') == std::string_view::npos && p.find('\r') == std::string_view::npos &&
         p.size() <= kMaxNavPathBytes;
}

void handle_nav_link(const platform::AppHandle& app, const url::Url& link) {
  auto to = first_query_value(link, "to");
  if (!to || !valid_utf8(*to)) return;
  const std::string_view p = trim_white_space(*to);
  if (!acceptable_nav_path(p)) return;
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

void maybe_handle_deep_link(const platform::AppHandle& app, const std::string& link) {
  // Text that is not UTF-8 is no link of ours.
  if (!valid_utf8(link)) return;
  const std::string_view trimmed = trim_white_space(link);
  const std::string lowered = lower_ascii(trimmed);
  auto parsed = url::parse(trimmed);
  auto* url = std::get_if<url::Url>(&parsed);
  if (!url) return;
  if (starts_with(lowered, kSignInPrefix))
    handle_sign_in_link(app, *url);
  else if (starts_with(lowered, kNavPrefix))
    handle_nav_link(app, *url);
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
  auto links = platform::Json::parse(payload, nullptr, false);
  if (links.is_discarded() || !links.is_array()) return;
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

void handle_second_launch(const platform::AppHandle& app, const std::vector<std::string>& args, const std::string&) {
  append_startup_log(app, "single-instance relaunch");
  // Queued behind the setup step, so a launch during start-up neither races its main
  // window nor reads the site before it is fixed; its links then wait for the site.
  (void)app.run_on_main_thread([app, args] {
    if (!site_origin_ready()) return;
    for (const auto& arg : args) maybe_handle_deep_link(app, arg);
    if (!focus_or_open_main_window(app).ok()) {
      append_startup_log(app, "single-instance focus failed \u2014 recreating main window");
      (void)open_main_window(app);
      ensure_main_window_visible(app);
    }
  });
}

}  // namespace core
