// libFuzzer target for the URL library. The input is "url[\x1F base[\x1F setter value]]".
// Checks: parsing never crashes, a serialization parses back to the same URL, the
// setters change only their own component and keep that property, and the encoders
// round-trip.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n  first:  %s\n  second: %s\n", what, a.c_str(), b.c_str());
  std::abort();
}

// parse(href(u)) must give u back, component for component.
void check_reparse(const url::Url& u, const char* what) {
  const std::string href = u.href();
  const auto again = url::parse_opt(href);
  if (!again) fail(what, href, "(does not parse)");
  if (again->href() != href) fail(what, href, again->href());
  if (!(*again == u)) fail(what, href, "(same href, different components)");
}

void touch_getters(const url::Url& u) {
  volatile std::size_t sink = 0;
  sink = sink + u.origin().size() + u.protocol().size() + u.host_port().size() +
         u.hostname().size() + u.port_string().size() + u.pathname().size() + u.search().size() +
         u.hash().size();
  (void)sink;
}

void check_url(const url::Url& u, std::string_view value) {
  touch_getters(u);
  check_reparse(u, "reparse");

  url::Url p = u;
  p.set_pathname(value);
  if (p.username() != u.username() || p.password() != u.password() || !(p.host() == u.host()) ||
      p.port() != u.port() || p.query() != u.query() || p.fragment() != u.fragment()) {
    fail("set_pathname changed another component", u.href(), p.href());
  }
  if (u.has_opaque_path() && !(p == u)) fail("set_pathname on an opaque path", u.href(), p.href());
  check_reparse(p, "reparse after set_pathname");

  url::Url s = u;
  s.set_search(value);
  if (s.path() != u.path() || !(s.host() == u.host()) || s.fragment() != u.fragment() ||
      s.username() != u.username()) {
    fail("set_search changed another component", u.href(), s.href());
  }
  check_reparse(s, "reparse after set_search");

  url::Url f = u;
  f.set_fragment(value);
  if (f.path() != u.path() || f.query() != u.query() || !(f.host() == u.host())) {
    fail("set_fragment changed another component", u.href(), f.href());
  }
  check_reparse(f, "reparse after set_fragment");
  f.set_fragment(std::nullopt);
  f.set_query(std::nullopt);
  check_reparse(f, "reparse after clearing query and fragment");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string_view input = bytes;
  std::string_view base;
  std::string_view value = bytes;
  bool has_base = false;
  if (const auto sep = bytes.find('\x1F'); sep != std::string_view::npos) {
    input = bytes.substr(0, sep);
    base = bytes.substr(sep + 1);
    has_base = true;
    if (const auto sep2 = base.find('\x1F'); sep2 != std::string_view::npos) {
      value = base.substr(sep2 + 1);
      base = base.substr(0, sep2);
    }
  }

  if (const auto u = url::parse_opt(input)) check_url(*u, value);
  if (has_base) {
    if (const auto b = url::parse_opt(base)) {
      check_reparse(*b, "reparse of base");
      if (const auto u = url::parse_opt(input, &*b)) check_url(*u, value);
    }
  }

  // The encoders take any bytes; decoding an encoding gives the bytes back.
  const std::string encoded = url::percent_encode_component(bytes);
  if (url::percent_decode(encoded) != bytes)
    fail("percent round trip", std::string(bytes), encoded);
  for (const auto& [name, val] : url::parse_form_urlencoded(bytes)) {
    (void)url::percent_encode_component(name + val);
  }
  return 0;
}
