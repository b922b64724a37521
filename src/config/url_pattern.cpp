#include "config/url_pattern.h"

#include <charconv>

#include "url/text.h"

namespace config {

namespace {

platform::Error fault(std::string_view text, const std::string& why) {
  return {platform::ErrorKind::InvalidArgument, "invalid URL pattern `" + std::string(text) + "`: " + why};
}

bool scheme_char(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

}  // namespace

platform::Result<UrlPattern> compile_url_pattern(std::string_view text) {
  UrlPattern p;
  p.text_ = std::string(text);

  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return fault(text, "no scheme");
  for (std::size_t i = 0; i < sep; ++i)
    if (!scheme_char(text[i], i == 0)) return fault(text, "bad scheme");
  p.scheme_ = url::ascii_lowercase(text.substr(0, sep));
  // Only the schemes with hosts and default ports have the parts this pattern compares.
  if (!url::default_port(p.scheme_) || p.scheme_ == "file") return fault(text, "scheme without a host");

  std::string_view rest = text.substr(sep + 3);
  const std::size_t path_at = rest.find('/');
  if (path_at == std::string_view::npos) return fault(text, "no path");
  std::string_view authority = rest.substr(0, path_at);
  std::string_view path = rest.substr(path_at);

  // The port follows the last ":" outside an IPv6 literal.
  std::string_view host = authority;
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    std::string_view port = authority.substr(colon + 1);
    if (port == "*") {
      p.any_port_ = true;
    } else {
      unsigned value = 0;
      auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535)
        return fault(text, "bad port");
      if (value != *url::default_port(p.scheme_)) p.port_ = static_cast<std::uint16_t>(value);
    }
  }
  if (host.rfind("*.", 0) == 0) {
    p.any_subdomain_ = true;
    host.remove_prefix(2);
  }
  if (host.empty()) return fault(text, "no host");
  for (char c : host)
    if (c == '*' || c == '@' || c == '?' || c == '#' || c == '\\' || c == '%')
      return fault(text, "bad host");

  // The host is written as the URL parser writes it, so that page hosts compare exactly.
  auto parsed = url::parse(p.scheme_ + "://" + std::string(host) + "/");
  const url::Url* u = std::get_if<url::Url>(&parsed);
  if (!u || u->has_credentials() || u->port() || u->path() != "/") return fault(text, "bad host");
  if (p.any_subdomain_ && !std::holds_alternative<url::HostDomain>(u->host()))
    return fault(text, "sub-domains of a host that is not a domain");
  p.host_ = url::host_to_string(u->host());
  if (p.host_.empty()) return fault(text, "no host");

  for (char c : path)
    if (c == '?' || c == '#' || c == '(' || c == '{' || c == ':' || c == '\\')
      return fault(text, "unsupported path");
  const std::size_t star = path.find('*');
  if (star != std::string_view::npos) {
    if (star != path.size() - 1) return fault(text, "a wildcard inside the path");
    p.path_prefix_ = true;
    path.remove_suffix(1);
  } else if (path == "/") {
    p.path_prefix_ = true;
  }
  p.path_ = std::string(path);
  return p;
}

bool UrlPattern::matches(std::string_view address) const {
  auto parsed = url::parse(address);
  const url::Url* u = std::get_if<url::Url>(&parsed);
  return u && matches(*u);
}

bool UrlPattern::matches(const url::Url& u) const {
  if (u.scheme() != scheme_) return false;
  const std::string host = url::host_to_string(u.host());
  if (any_subdomain_) {
    if (!std::holds_alternative<url::HostDomain>(u.host())) return false;
    // At least one label before the domain, and the domain starting at a dot.
    if (host.size() < host_.size() + 2) return false;
    if (host.compare(host.size() - host_.size(), host_.size(), host_) != 0) return false;
    if (host[host.size() - host_.size() - 1] != '.') return false;
  } else if (host != host_) {
    return false;
  }
  if (!any_port_ && u.port() != port_) return false;
  if (u.has_opaque_path()) return false;
  const std::string path = u.path();
  if (path_prefix_) return path.compare(0, path_.size(), path_) == 0;
  return path == path_;
}

}  // namespace config
