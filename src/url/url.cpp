// Entry points, serializers, getters and setters of Url.
#include "url/url.h"

#include <cstring>

#include "url/url_internal.h"

namespace url {

namespace {

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// True when every byte is in 0x20..0x7F, eight bytes at a time: a byte below 0x20
// borrows into its top bit when 0x20 is taken away, a byte above 0x7F has it set.
bool is_printable_ascii(std::string_view s) {
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
  constexpr std::uint64_t kTops = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (((w - kSpaces) | w) & kTops) return false;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c > 0x7F) return false;
  }
  return true;
}

// Makes the bytes valid UTF-8, trims C0 controls and spaces (when asked) and drops
// tabs and newlines, copying only when something has to change.
std::string_view clean(std::string_view input, std::string& storage, bool trim) {
  std::string_view view = input;
  if (trim) {
    while (!view.empty() && is_c0_or_space(view.front())) view.remove_prefix(1);
    while (!view.empty() && is_c0_or_space(view.back())) view.remove_suffix(1);
  }
  if (is_printable_ascii(view)) return view;

  if (!detail::is_valid_utf8(input)) {
    storage = detail::to_valid_utf8(input);
    view = storage;
    if (trim) {
      while (!view.empty() && is_c0_or_space(view.front())) view.remove_prefix(1);
      while (!view.empty() && is_c0_or_space(view.back())) view.remove_suffix(1);
    }
  }
  bool has_tab = false;
  for (char c : view) has_tab = has_tab || is_tab_or_newline(c);
  if (!has_tab) return view;
  std::string stripped;
  stripped.reserve(view.size());
  for (char c : view) {
    if (!is_tab_or_newline(c)) stripped += c;
  }
  storage = std::move(stripped);
  return storage;
}

}  // namespace

bool Url::is_special() const { return default_port(scheme_).has_value() || scheme_ == "file"; }

std::string Url::path() const {
  if (opaque_path_) return *opaque_path_;
  std::size_t size = 0;
  for (const auto& segment : path_) size += segment.size() + 1;
  std::string out;
  out.reserve(size);
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme_;
  out += ':';
  if (!std::holds_alternative<HostNone>(host_)) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += host_to_string(host_);
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without this "/." a path starting "//" would read back as a host.
    out += "/.";
  }
  out += path();
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    const auto inner = parse_opt(path());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  // File URLs get an opaque origin, as do all non-special schemes.
  if (!default_port(scheme_).has_value()) return "null";
  std::string out = scheme_;
  out += "://";
  out += host_port();
  return out;
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::host_port() const {
  if (std::holds_alternative<HostNone>(host_)) return {};
  std::string out = host_to_string(host_);
  if (port_) {
    out += ':';
    out += std::to_string(*port_);
  }
  return out;
}

std::string Url::hostname() const { return host_to_string(host_); }

std::string Url::port_string() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const { return path(); }

std::string Url::search() const {
  if (!query_ || query_->empty()) return {};
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return {};
  return "#" + *fragment_;
}

bool Url::cannot_have_credentials() const {
  return std::holds_alternative<HostNone>(host_) || std::holds_alternative<HostEmpty>(host_) || scheme_ == "file";
}

void Url::set_username(std::string_view value) {
  if (cannot_have_credentials()) return;
  username_.clear();
  detail::append_percent_encoded(username_, detail::to_valid_utf8(value), detail::kUserinfoSet);
}

void Url::set_password(std::string_view value) {
  if (cannot_have_credentials()) return;
  password_.clear();
  detail::append_percent_encoded(password_, detail::to_valid_utf8(value), detail::kUserinfoSet);
}

void Url::set_pathname(std::string_view value) {
  if (has_opaque_path()) return;
  std::string storage;
  const std::string_view input = clean(value, storage, false);
  Parser::clear_path(*this);
  Parser::run(input, nullptr, *this, Parser::State::kPathStart);
}

void Url::set_search(std::string_view value) {
  if (value.empty()) {
    query_.reset();
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  set_query(value);
}

void Url::set_query(std::optional<std::string_view> value) {
  if (!value) {
    query_.reset();
    return;
  }
  std::string storage;
  const std::string_view input = clean(*value, storage, false);
  Parser::set_query_empty(*this);
  Parser::run(input, nullptr, *this, Parser::State::kQuery);
}

void Url::set_fragment(std::optional<std::string_view> value) {
  if (!value) {
    fragment_.reset();
    return;
  }
  std::string storage;
  const std::string_view input = clean(*value, storage, false);
  Parser::set_fragment_empty(*this);
  Parser::run(input, nullptr, *this, Parser::State::kFragment);
}

ParseResult parse(std::string_view input, const Url* base) {
  std::string storage;
  const std::string_view cleaned = clean(input, storage, true);
  // Built in place: moving a finished Url into the result costs as much as parsing a host.
  ParseResult result(std::in_place_type<Url>);
  if (const char* reason = Parser::run(cleaned, base, std::get<Url>(result), std::nullopt)) {
    result = ParseError{reason};
  }
  return result;
}

ParseResult parse(std::string_view input, std::string_view base) {
  ParseResult parsed_base = parse(base, nullptr);
  if (const auto* error = std::get_if<ParseError>(&parsed_base)) {
    return ParseError{"invalid base URL: " + error->reason};
  }
  return parse(input, &std::get<Url>(parsed_base));
}

std::optional<Url> parse_opt(std::string_view input, const Url* base) {
  ParseResult result = parse(input, base);
  if (auto* url = std::get_if<Url>(&result)) return std::move(*url);
  return std::nullopt;
}

}  // namespace url
