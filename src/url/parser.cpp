// The basic URL parser. It walks bytes rather than code points: every byte the
// machine looks at is ASCII, and each byte of a multi-byte sequence is >= 0x80, so
// the two views agree as long as the input is valid UTF-8 (parse() makes sure).
#include <array>

#include "url/url_internal.h"

namespace url {

namespace {

using detail::ascii_lower;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

constexpr int kEof = -1;

// Bytes that end a run in some state; scanning with a table beats chains of compares.
using ByteSet = std::array<bool, 256>;
constexpr ByteSet make_set(std::string_view bytes) {
  ByteSet set{};
  for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}
constexpr ByteSet kSchemeChars =
    make_set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
constexpr ByteSet kAuthorityEnd = make_set("/?#");
constexpr ByteSet kSpecialAuthorityEnd = make_set("/?#\\");
constexpr ByteSet kHostStop = make_set("/?#:[]");
constexpr ByteSet kSpecialHostStop = make_set("/?#\\:[]");
constexpr ByteSet kFileHostEnd = make_set("/?#\\");

// Runs of path, query and opaque path: each byte is copied, percent-encoded, or ends
// the run. One table lookup per byte does the scan and the encoding together.
enum : std::uint8_t { kCopy = 0, kEncode = 1, kStop = 2 };
using RunTable = std::array<std::uint8_t, 256>;
constexpr RunTable make_run(const detail::EncodeSet& set, std::string_view stops) {
  RunTable table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = set.contains(static_cast<unsigned char>(c)) ? kEncode : kCopy;
  }
  for (char c : stops) table[static_cast<unsigned char>(c)] = kStop;
  return table;
}
constexpr RunTable kPathRun = make_run(detail::kPathSet, "/?#");
constexpr RunTable kSpecialPathRun = make_run(detail::kPathSet, "/?#\\");
constexpr RunTable kOverridePathRun = make_run(detail::kPathSet, "/");
constexpr RunTable kSpecialOverridePathRun = make_run(detail::kPathSet, "/\\");
constexpr RunTable kQueryRun = make_run(detail::kQuerySet, "#");
constexpr RunTable kSpecialQueryRun = make_run(detail::kSpecialQuerySet, "#");
constexpr RunTable kOverrideQueryRun = make_run(detail::kQuerySet, "");
constexpr RunTable kSpecialOverrideQueryRun = make_run(detail::kSpecialQuerySet, "");
constexpr RunTable kOpaquePathRun = make_run(detail::kC0ControlSet, "?# ");

// Appends in[from, first stop byte) to out as the table says; returns the stop's index.
std::size_t append_run(std::string& out, std::string_view in, std::size_t from,
                       const RunTable& table) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t run = from;
  std::size_t i = from;
  for (; i < in.size(); ++i) {
    // Skip plain bytes four at a time; most of a path or query is plain.
    while (i + 4 <= in.size() && (table[bytes[i]] | table[bytes[i + 1]] | table[bytes[i + 2]] |
                                  table[bytes[i + 3]]) == 0) {
      i += 4;
    }
    if (i == in.size()) break;
    const unsigned char c = bytes[i];
    const std::uint8_t kind = table[c];
    if (kind == kCopy) continue;
    out.append(in.data() + run, i - run);
    if (kind == kStop) return i;
    const char encoded[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
    out.append(encoded, 3);
    run = i + 1;
  }
  out.append(in.data() + run, i - run);
  return i;
}

enum class Scheme : std::uint8_t { kOther, kHttp, kHttps, kWs, kWss, kFtp, kFile };

Scheme classify(std::string_view s) {
  switch (s.size()) {
    case 2:
      if (s == "ws") return Scheme::kWs;
      break;
    case 3:
      if (s == "wss") return Scheme::kWss;
      if (s == "ftp") return Scheme::kFtp;
      break;
    case 4:
      if (s == "http") return Scheme::kHttp;
      if (s == "file") return Scheme::kFile;
      break;
    case 5:
      if (s == "https") return Scheme::kHttps;
      break;
    default:
      break;
  }
  return Scheme::kOther;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

bool is_double_dot(std::string_view s) {
  auto dot_at = [&](std::size_t& i) {
    if (i < s.size() && s[i] == '.') {
      ++i;
      return true;
    }
    if (i + 2 < s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] | 0x20) == 'e') {
      i += 3;
      return true;
    }
    return false;
  };
  if (s.size() != 2 && s.size() != 4 && s.size() != 6) return false;
  std::size_t i = 0;
  return dot_at(i) && dot_at(i) && i == s.size();
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  switch (classify(scheme)) {
    case Scheme::kHttp:
    case Scheme::kWs:
      return 80;
    case Scheme::kHttps:
    case Scheme::kWss:
      return 443;
    case Scheme::kFtp:
      return 21;
    default:
      return std::nullopt;
  }
}

const char* Parser::run(std::string_view input, const Url* base, Url& url,
                        std::optional<State> state_override) {
  State state = state_override.value_or(State::kSchemeStart);
  const bool has_override = state_override.has_value();
  Scheme scheme = classify(url.scheme_);
  bool special = scheme != Scheme::kOther;
  auto set_scheme = [&](std::string value) {
    url.scheme_ = std::move(value);
    scheme = classify(url.scheme_);
    special = scheme != Scheme::kOther;
  };
  auto shorten = [&] {
    if (scheme == Scheme::kFile && url.path_.size() == 1 &&
        is_normalized_windows_drive_letter(url.path_[0])) {
      return;
    }
    if (!url.path_.empty()) url.path_.pop_back();
  };

  std::string buffer;
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  auto at = [&](std::ptrdiff_t i) -> int {
    return i >= 0 && i < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)]) : kEof;
  };
  auto rest = [&](std::ptrdiff_t i) { return input.substr(static_cast<std::size_t>(i)); };
  auto is_host_end = [&](int c) {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
  };
  // Index of the first byte at or after i that is in stop, or n.
  auto scan = [&](std::ptrdiff_t i, const ByteSet& stop) {
    while (i < n && !stop[static_cast<unsigned char>(input[static_cast<std::size_t>(i)])]) ++i;
    return i;
  };
  auto slice = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
    return input.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  };

  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower(static_cast<char>(c));
          state = State::kScheme;
        } else if (!has_override) {
          state = State::kNoScheme;
          --p;
        } else {
          return "invalid scheme";
        }
        break;

      case State::kScheme:
        if (c != kEof && kSchemeChars[static_cast<unsigned char>(c)]) {
          buffer += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          if (has_override) {
            const bool buffer_special = classify(buffer) != Scheme::kOther;
            if (special != buffer_special) return nullptr;
            if ((url.has_credentials() || url.port_) && buffer == "file") return nullptr;
            if (scheme == Scheme::kFile && std::holds_alternative<HostEmpty>(url.host_)) {
              return nullptr;
            }
          }
          set_scheme(std::move(buffer));
          buffer.clear();
          if (has_override) {
            if (url.port_ && url.port_ == default_port(url.scheme_)) url.port_.reset();
            return nullptr;
          }
          if (scheme == Scheme::kFile) {
            state = State::kFile;
          } else if (special && base != nullptr && base->scheme_ == url.scheme_) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.opaque_path_.emplace();
            state = State::kOpaquePath;
          }
        } else if (!has_override) {
          buffer.clear();
          state = State::kNoScheme;
          p = -1;
        } else {
          return "invalid scheme";
        }
        break;

      case State::kNoScheme:
        if (base == nullptr) return "relative URL without a base";
        if (base->has_opaque_path() && c != '#') {
          return "relative URL with a cannot-be-a-base base";
        } else if (base->has_opaque_path() && c == '#') {
          set_scheme(base->scheme_);
          url.path_ = base->path_;
          url.opaque_path_ = base->opaque_path_;
          url.query_ = base->query_;
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (base->scheme_ != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        set_scheme(base->scheme_);
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            shorten();
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kSpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority: {
        // Everything up to the last "@" before the host's end is userinfo. An "@" inside
        // it encodes to "%40" and a ":" after the first to "%3A", exactly what feeding
        // the machine one "@" at a time would give.
        const std::ptrdiff_t end = scan(p, special ? kSpecialAuthorityEnd : kAuthorityEnd);
        const std::size_t at_offset = slice(p, end).rfind('@');
        const std::ptrdiff_t last_at =
            at_offset == std::string_view::npos ? -1 : p + static_cast<std::ptrdiff_t>(at_offset);
        if (last_at >= 0) {
          const std::string_view userinfo = slice(p, last_at);
          const std::size_t colon = userinfo.find(':');
          detail::append_percent_encoded(url.username_, userinfo.substr(0, colon),
                                         detail::kUserinfoSet);
          if (colon != std::string_view::npos) {
            detail::append_percent_encoded(url.password_, userinfo.substr(colon + 1),
                                           detail::kUserinfoSet);
          }
          if (end == last_at + 1) return "credentials without a host";
          p = last_at;
        } else {
          --p;
        }
        state = State::kHost;
        break;
      }

      case State::kHost:
      case State::kHostname: {
        if (has_override && scheme == Scheme::kFile) {
          --p;
          state = State::kFileHost;
          break;
        }
        // Scan the whole host at once; "[...]" may hold colons.
        const ByteSet& stop = special ? kSpecialHostStop : kHostStop;
        std::ptrdiff_t end = p;
        bool inside_brackets = false;
        while (true) {
          end = scan(end, stop);
          const int d = at(end);
          if (d == '[' || d == ']') {
            inside_brackets = d == '[';
          } else if (d != ':' || !inside_brackets) {
            break;
          }
          ++end;
        }
        const std::string_view host_text = slice(p, end);
        const char* reason = nullptr;
        if (at(end) == ':') {
          if (host_text.empty()) return "missing host";
          if (has_override && *state_override == State::kHostname) return "unexpected port";
          if (!detail::parse_host(host_text, !special, url.host_, reason)) return reason;
          p = end;
          state = State::kPort;
        } else {
          if (special && host_text.empty()) return "missing host";
          if (has_override && host_text.empty() && (url.has_credentials() || url.port_)) {
            return "missing host";
          }
          if (!detail::parse_host(host_text, !special, url.host_, reason)) return reason;
          p = end - 1;
          state = State::kPathStart;
          if (has_override) return nullptr;
        }
        break;
      }

      case State::kPort: {
        std::ptrdiff_t end = p;
        std::uint32_t value = 0;
        while (is_ascii_digit(at(end))) {
          value = value * 10 + static_cast<std::uint32_t>(at(end) - '0');
          if (value > 0xFFFF) value = 0x10000;
          ++end;
        }
        const int d = at(end);
        if (is_host_end(d) || has_override) {
          if (end != p) {
            if (value > 0xFFFF) return "port out of range";
            const auto port = static_cast<std::uint16_t>(value);
            if (port == default_port(url.scheme_)) {
              url.port_.reset();
            } else {
              url.port_ = port;
            }
            if (has_override) return nullptr;
          }
          if (has_override) return "invalid port";
          state = State::kPathStart;
          p = end - 1;
        } else {
          return "invalid port";
        }
        break;
      }

      case State::kFile:
        set_scheme("file");
        url.host_ = HostEmpty{};
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base != nullptr && base->scheme_ == "file") {
          url.host_ = base->host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            if (!starts_with_windows_drive_letter(rest(p))) {
              shorten();
            } else {
              url.path_.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base != nullptr && base->scheme_ == "file") {
            url.host_ = base->host_;
            if (!starts_with_windows_drive_letter(rest(p)) && !base->path_.empty() &&
                is_normalized_windows_drive_letter(base->path_[0])) {
              url.path_.push_back(base->path_[0]);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost: {
        const std::ptrdiff_t end = scan(p, kFileHostEnd);
        const std::string_view host_text = slice(p, end);
        p = end - 1;
        if (!has_override && is_windows_drive_letter(host_text)) {
          // The drive letter becomes the first path segment.
          buffer.assign(host_text);
          state = State::kPath;
        } else if (host_text.empty()) {
          url.host_ = HostEmpty{};
          if (has_override) return nullptr;
          state = State::kPathStart;
        } else {
          const char* reason = nullptr;
          Host host;
          if (!detail::parse_host(host_text, false, host, reason)) return reason;
          if (const auto* domain = std::get_if<HostDomain>(&host);
              domain != nullptr && domain->ascii == "localhost") {
            host = HostEmpty{};
          }
          url.host_ = std::move(host);
          if (has_override) return nullptr;
          buffer.clear();
          state = State::kPathStart;
        }
        break;
      }

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (!has_override && c == '?') {
          url.query_.emplace();
          state = State::kQuery;
        } else if (!has_override && c == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        } else if (has_override && std::holds_alternative<HostNone>(url.host_)) {
          url.path_.emplace_back();
        }
        break;

      case State::kPath: {
        const bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || (!has_override && (c == '?' || c == '#'))) {
          if (is_double_dot(buffer)) {
            shorten();
            if (!slash) url.path_.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path_.emplace_back();
          } else {
            if (scheme == Scheme::kFile && url.path_.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path_.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          }
        } else {
          const RunTable& table = has_override
                                      ? (special ? kSpecialOverridePathRun : kOverridePathRun)
                                      : (special ? kSpecialPathRun : kPathRun);
          p = static_cast<std::ptrdiff_t>(
                  append_run(buffer, input, static_cast<std::size_t>(p), table)) -
              1;
        }
        break;
      }

      case State::kOpaquePath:
        if (c == '?') {
          url.query_.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (c == ' ') {
          // A space right before "?" or "#" is kept encoded so the path never ends in one.
          const int next = at(p + 1);
          *url.opaque_path_ += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          p = static_cast<std::ptrdiff_t>(append_run(*url.opaque_path_, input,
                                                     static_cast<std::size_t>(p), kOpaquePathRun)) -
              1;
        }
        break;

      case State::kQuery: {
        const RunTable& table = has_override
                                    ? (special ? kSpecialOverrideQueryRun : kOverrideQueryRun)
                                    : (special ? kSpecialQueryRun : kQueryRun);
        p = static_cast<std::ptrdiff_t>(
            append_run(*url.query_, input, static_cast<std::size_t>(p), table));
        if (at(p) == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        }
        break;
      }

      case State::kFragment:
        if (c != kEof) {
          detail::append_percent_encoded(*url.fragment_, rest(p), detail::kFragmentSet);
          p = n;
        }
        break;
    }
    if (p >= n) break;
  }
  return nullptr;
}

}  // namespace url
