#include "core/startup_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "config/build_settings.h"
#include "platform/diag.h"
#include "platform/fd.h"
#include "platform/macos.h"
#include "platform/runtime.h"

namespace core {

namespace {


// Backslashes first, so the backslash that escapes a quote is not doubled again.
std::string applescript_escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out;
}

}  // namespace

std::string startup_log_timestamp(std::chrono::system_clock::time_point now) {
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  if (since_epoch.count() < 0) return "0";
  auto seconds = since_epoch.count() / 1'000'000'000;
  auto millis = (since_epoch.count() % 1'000'000'000) / 1'000'000;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%lld.%03lld", static_cast<long long>(seconds), static_cast<long long>(millis));
  return buffer;
}

void append_startup_log(const platform::AppHandle& app, const std::string& message) {
  auto dir = app.local_data_dir();
  if (!dir.ok()) return;
  auto path = *dir / "startup.log";
  // Opened per line and never kept, so the file is whole whenever the process dies.
  if (const platform::Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)); fd)
    (void)platform::diag::write_all(fd.get(),
                                    "[" + startup_log_timestamp(platform::system_now()) + "] " + message + "\n");
  platform::diag::eprintln("[corvelind-startup] " + message);
}

std::vector<std::string> fatal_dialog_arguments(const std::string& message) {
  return {"-e", "display dialog \"" + applescript_escaped(message) +
                    "\" with title \"Corvelind\" buttons {\"OK\"} default button \"OK\" with icon stop"};
}

void show_fatal_startup_error(const std::string& message) {
  platform::diag::eprintln("[corvelind-startup] FATAL: " + message);
  // Whether the helper ran is ignored: the FATAL line is then the only trace.
  (void)platform::macos::run_osascript(fatal_dialog_arguments(message));
}

std::string startup_failure_text(const std::string& error_text) { return "Corvelind failed to start: " + error_text; }

std::string window_open_failure_text(const std::string& error_text) {
  return std::string("Corvelind could not open its window.\n") +
         "\n"
         "This is usually missing or broken Microsoft WebView2.\n"
         "\n"
         "Try:\n"
         "\u2022 Reinstall from " + config::build::kDownloadPage + "\n"
         "\u2022 Install WebView2 Runtime from Microsoft\n"
         "\u2022 Temporarily disable antivirus blocking Corvelind\n"
         "\n"
         "Details: " + error_text;
}

}  // namespace core
