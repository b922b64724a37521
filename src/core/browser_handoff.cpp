#include "core/browser_handoff.h"

#include <optional>
#include <string_view>
#include <variant>

#include "core/navigation.h"
#include "core/site_origin.h"
#include "url/url.h"

namespace core {

namespace {

constexpr std::string_view kSignInPathPrefix = "/api/auth/";

bool web_scheme(const url::Url& u) { return u.scheme() == "http" || u.scheme() == "https"; }

// The opener gets the page's own text, not the parsed form.
platform::Status hand_to_browser(const platform::AppHandle& app, const std::string& text) {
  auto opener = app.opener();
  if (!opener.ok()) return opener.error();
  return (*opener)->open_url(text, std::nullopt);
}

}  // namespace

platform::Status open_system_url(const platform::AppHandle& app, const std::string& url) {
  auto parsed = url::parse(url);
  if (auto* failure = std::get_if<url::ParseError>(&parsed)) return platform::Error::other(failure->reason);
  if (!web_scheme(std::get<url::Url>(parsed))) return platform::Error::other("invalid url scheme");
  return hand_to_browser(app, url);
}

platform::Status open_discord_login_external(const platform::AppHandle& app, const std::string& url) {
  auto parsed = url::parse(url);
  if (auto* failure = std::get_if<url::ParseError>(&parsed))
    return platform::Error::other("invalid url: " + failure->reason);
  const auto& target = std::get<url::Url>(parsed);
  if (!web_scheme(target)) return platform::Error::other("invalid url scheme");
  if (!same_document_origin(target, site_origin()))
    return platform::Error::other("url must point to the configured site origin");
  if (target.path().compare(0, kSignInPathPrefix.size(), kSignInPathPrefix) != 0)
    return platform::Error::other("url must be an /api/auth/* path");
  return hand_to_browser(app, url);
}

}  // namespace core
