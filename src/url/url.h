// WHATWG URL parsing, serialization and the setters the shell needs.
// Failure is a value: parse() never throws and never crashes on any bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace url {

struct HostNone {};                       // no host at all ("about:blank")
struct HostEmpty {};                      // the empty host ("file:///x")
struct HostDomain { std::string ascii; };  // lower-cased, IDNA-mapped
struct HostIpv4 { std::uint32_t address = 0; };
struct HostIpv6 { std::array<std::uint16_t, 8> pieces{}; };
struct HostOpaque { std::string text; };   // non-special schemes

using Host = std::variant<HostNone, HostEmpty, HostDomain, HostIpv4, HostIpv6, HostOpaque>;

bool operator==(const HostNone&, const HostNone&);
bool operator==(const HostEmpty&, const HostEmpty&);
bool operator==(const HostDomain&, const HostDomain&);
bool operator==(const HostIpv4&, const HostIpv4&);
bool operator==(const HostIpv6&, const HostIpv6&);
bool operator==(const HostOpaque&, const HostOpaque&);

// Serialized host ("example.com", "1.2.3.4", "[::1]"); empty for none/empty.
std::string host_to_string(const Host& host);

struct ParseError {
  std::string reason;
};

class Url {
 public:
  // Components exactly as the standard stores them (already percent-encoded).
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  const Host& host() const { return host_; }
  const std::optional<std::uint16_t>& port() const { return port_; }  // default port dropped
  // Path serialized: "/a/b" for list paths, the opaque text otherwise.
  std::string path() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  bool is_special() const;
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }

  // Serializers in the shape of the URL API's getters.
  std::string href() const;
  std::string origin() const;    // "null" for opaque origins
  std::string protocol() const;  // scheme + ":"
  std::string host_port() const; // the "host" getter
  std::string hostname() const;
  std::string port_string() const;
  std::string pathname() const;
  std::string search() const;    // "" or "?" + query
  std::string hash() const;      // "" or "#" + fragment

  // Setters with the standard's state overrides. Everything else stays byte for byte.
  // The user name and password, percent-encoded as the parser would; "" removes them. A URL
  // that cannot have credentials (no host, or file:) is left as it is.
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);  // "" sets the query to none
  // Like search/hash, but the value is taken whole (no leading "?"/"#" dropped) and an
  // empty value gives an empty component; nullopt removes it. Encoded as the parser would.
  void set_query(std::optional<std::string_view> value);
  void set_fragment(std::optional<std::string_view> value);

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class Parser;
  bool cannot_have_credentials() const;

  std::string scheme_;
  std::string username_;
  std::string password_;
  Host host_ = HostNone{};
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

using ParseResult = std::variant<Url, ParseError>;

// The basic URL parser, with an optional base.
ParseResult parse(std::string_view input, const Url* base = nullptr);
ParseResult parse(std::string_view input, std::string_view base);

// Convenience: the URL, or nullopt on failure.
std::optional<Url> parse_opt(std::string_view input, const Url* base = nullptr);

// Default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// application/x-www-form-urlencoded parsing: name/value pairs, in order.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

// Keeps ASCII letters, digits and "-_.~"; every other byte becomes "%XX" (upper-case hex).
std::string percent_encode_component(std::string_view bytes);

// Percent-decoding of bytes (invalid sequences left as they are).
std::string percent_decode(std::string_view bytes);

}  // namespace url
