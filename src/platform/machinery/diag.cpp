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

std::string loggable_address(const url::Url& address) {
  // The user-info, query and fragment are where sign-in codes and tokens travel; an address
  // without a host carries its content in the rest.
  if (std::holds_alternative<url::HostNone>(address.host()) || std::holds_alternative<url::HostEmpty>(address.host()))
    return address.protocol() + (address.scheme() == "about" ? address.pathname() : "");
  return address.protocol() + "//" + address.host_port() + address.pathname();
}

std::string loggable_address(std::string_view address) {
  const auto parsed = url::parse_opt(address);
  return parsed ? loggable_address(*parsed) : "(an address that does not parse)";
}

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
