// Declarations shared by the URL sources; not part of the public interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/text.h"
#include "url/url.h"

namespace url {

namespace detail {

// A set of bytes to percent-encode. Bytes >= 0x80 are in every set.
class EncodeSet {
 public:
  constexpr EncodeSet() {
    for (int c = 0; c < 256; ++c) table_[c] = c < 0x20 || c > 0x7E;
  }
  constexpr EncodeSet with(std::string_view extra) const {
    EncodeSet copy = *this;
    for (char c : extra) copy.table_[static_cast<unsigned char>(c)] = true;
    return copy;
  }
  constexpr EncodeSet without(std::string_view keep) const {
    EncodeSet copy = *this;
    for (char c : keep) copy.table_[static_cast<unsigned char>(c)] = false;
    return copy;
  }
  constexpr bool contains(unsigned char c) const { return table_[c]; }

 private:
  std::array<bool, 256> table_{};
};

inline constexpr EncodeSet kC0ControlSet{};
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
inline constexpr EncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.with("'");
inline constexpr EncodeSet kPathSet = kQuerySet.with("?`{}");
inline constexpr EncodeSet kUserinfoSet = kPathSet.with("/:;=@[\\]^|");

void append_percent_encoded(std::string& out, std::string_view bytes, const EncodeSet& set);

using url::is_valid_utf8;
using url::to_valid_utf8;

inline bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// The host parser. On failure returns false and sets reason.
bool parse_host(std::string_view input, bool is_opaque, Host& out, const char*& reason);

// UTS #46 ToASCII the way the URL parser calls it (no strict rules).
bool domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace detail

// The basic URL parser's state machine; a friend of Url.
class Parser {
 public:
  enum class State : std::uint8_t {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kHostname,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  // Runs the machine over already-cleaned input. Returns null on success, else the reason.
  static const char* run(std::string_view input, const Url* base, Url& url,
                         std::optional<State> state_override);

  static void clear_path(Url& url) { url.path_.clear(); }
  static void set_query_empty(Url& url) { url.query_.emplace(); }
  static void set_fragment_empty(Url& url) { url.fragment_.emplace(); }
};

}  // namespace url
