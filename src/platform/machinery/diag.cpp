#include "platform/diag.h"

#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <variant>

#include "platform/machinery/process_edge.h"
#include "url/text.h"
#include "url/url.h"

namespace platform::diag {

namespace {
// Never destroyed: threads that live as long as the process may print while it exits.
std::mutex& stderr_mutex() {
  static auto* m = new std::mutex();
  return *m;
}

bool shown_escaped(char32_t c) {
  // ASCII without the character database: only its controls are escaped. The common case then
  // leaves ICU's tables unread, which would stay resident in the program for one log line.
  if (c < 0x80) return c < 0x20 || c == 0x7f;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return false;
  }
}

// Invalid UTF-8 is shown as the replacement character; a quote is escaped only inside quotes.
std::string escaped(std::string_view raw, bool quoted) {
  const std::string text = url::to_valid_utf8(raw);
  std::string out;
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    const char32_t c = url::code_point_at(text, at, length);
    switch (c) {
      case U'"':
        out += quoted ? "\\\"" : "\"";
        continue;
      case U'\\': out += "\\\\"; continue;
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      default: break;
    }
    if (shown_escaped(c)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
      out += buffer;
    } else {
      out.append(text, at, length);
    }
  }
  return out;
}

}  // namespace

std::string escaped_for_log(std::string_view text) { return escaped(text, false); }
std::string quoted_for_log(std::string_view text) { return "\"" + escaped(text, true) + "\""; }

namespace {

// Each item of a query or fragment keeps its name; sign-in codes and tokens travel in the values.
std::string masked_items(std::string_view text) {
  std::string out;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('&', start);
    const std::string_view item = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    if (const std::size_t eq = item.find('='); eq != item.npos)
      out.append(item.substr(0, eq + 1)).append(eq + 1 < item.size() ? "***" : "");
    else if (!item.empty())
      out += "***";
    if (end == std::string_view::npos) return out;
    out += '&';
    start = end + 1;
  }
}

// The scheme, the user-info masked if `user` (else left out), the host and port, and the
// path; an opaque path is the address's content (a data: address's document, a script), of
// which only about:'s page is shown.
std::string place(const url::Url& address, bool user) {
  std::string out = address.protocol();
  if (address.has_opaque_path()) return address.scheme() == "about" ? out + address.pathname() : out;
  if (!std::holds_alternative<url::HostNone>(address.host())) {
    out += "//";
    if (user && !address.username().empty()) out += "***";
    if (user && !address.password().empty()) out += ":***";
    if (user && address.has_credentials()) out += "@";
    out += address.host_port();
  } else if (address.pathname().starts_with("//")) {
    out += "/.";  // as the parser writes it: without it the path would read as a host
  }
  return out + address.pathname();
}

std::string parsed_or_said(std::string_view address, std::string (*shown)(const url::Url&)) {
  const auto parsed = url::parse_opt(address);
  return parsed ? shown(*parsed) : "(an address that does not parse)";
}

}  // namespace

std::string loggable_address(const url::Url& address) {
  std::string out = place(address, true);
  if (address.has_opaque_path() && address.scheme() != "about") return out;
  if (address.query()) out += "?" + masked_items(*address.query());
  if (address.fragment()) out += "#" + masked_items(*address.fragment());
  return out;
}

std::string loggable_address(std::string_view address) { return parsed_or_said(address, loggable_address); }

std::string loggable_place(const url::Url& address) { return place(address, false); }

std::string loggable_place(std::string_view address) { return parsed_or_said(address, loggable_place); }

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void write_stderr(std::string_view text) {
  // One write per line keeps lines whole when threads print at once.
  std::lock_guard lock(stderr_mutex());
  process_edge::write_stderr(text);
}

void exit_process(int status) { process_edge::exit(status); }

void abort_process(std::string_view fatal_text) {
  write_stderr(std::string(fatal_text) + "\n");
  process_edge::abort();
}

}  // namespace platform::diag
