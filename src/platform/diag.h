// One sink for standard error and for appended files, so that every line is written
// whole and tests can capture what the shell prints (platform/testing/testing.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace url {
class Url;
}  // namespace url

namespace platform::diag {

// Writes all of text to a file descriptor, across short writes and signals; false on error
// (errno tells which).
bool write_all(int fd, std::string_view text);

// Writes text to standard error in one write; text normally ends with a line feed.
void write_stderr(std::string_view text);
// Convenience: text + "\n".
inline void eprintln(std::string_view line) { write_stderr(std::string(line) + "\n"); }

// Text from outside (a page, the network, the system) as a log line shows it: backslashes and
// control, invisible and not-UTF-8 characters escaped, so that it can never end the line
// early, forge a line of its own or hide what it holds.
std::string escaped_for_log(std::string_view text);
// The same between double quotes, with the quotes inside it escaped too.
std::string quoted_for_log(std::string_view text);
// An address as a log line shows it: its whole shape, with its user name and password and
// the values of its query's and fragment's items masked, where sign-in codes and tokens
// travel; of an opaque path (data:, javascript:) the scheme alone, about:'s page but shown.
std::string loggable_address(const url::Url& address);
// The same of an address's text; an address that does not parse says so.
std::string loggable_address(std::string_view address);
// The place alone, for a line that says where: the scheme, host, port and path.
std::string loggable_place(const url::Url& address);
std::string loggable_place(std::string_view address);

// Ends the process with the status (tests follow it in-process: platform/testing/testing.h).
[[noreturn]] void exit_process(int status);
[[noreturn]] void abort_process(std::string_view fatal_text);

}  // namespace platform::diag
