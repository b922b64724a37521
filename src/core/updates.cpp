#include "core/updates.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/diag.h"
#include "platform/runtime.h"

namespace core {

namespace {

constexpr auto kUpdateCheckDelay = std::chrono::seconds(45);

void log_updater(const std::string& text) { platform::diag::eprintln("[corvelind-updater] " + text); }

std::string hex_escape(const char* format, unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Versions and errors come from the network: printed as data, they can never end the
// line early or forge one of their own.
std::string escaped(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b == '\\') {
      out += "\\\\";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      out += hex_escape("\\u{%x}", b);
    } else if (b == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      // C1 controls (NEL among them) are line breaks to some readers.
      out += hex_escape("\\u{%x}", static_cast<unsigned char>(text[at + 1]));
      ++at;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace

void spawn_updater_check(platform::AppHandle app) {
  auto spawned = platform::spawn_detached(platform::ThreadSpec{}, [app] {
    platform::sleep_for(kUpdateCheckDelay);
    platform::async_runtime::spawn([app] { run_update_check(app); });
  });
  if (!spawned.ok()) platform::diag::abort_process("failed to spawn thread: " + spawned.error().display());
}

void run_update_check(const platform::AppHandle& app) {
  auto updater = app.updater();
  if (!updater.ok()) {
    log_updater("not initialized: " + escaped(updater.error().display()));
    return;
  }
  auto checked = (*updater)->check();
  if (!checked.ok()) {
    log_updater("check failed: " + escaped(checked.error().display()));
    return;
  }
  const auto& update = *checked;
  if (!update) {
    log_updater("up to date");
    return;
  }
  const std::string version = escaped(update->info().version);
  log_updater("update available: " + version + " \u2014 downloading");
  std::uint64_t received = 0;
  auto installed = update->download_and_install(
      [&received](std::size_t chunk_length, std::optional<std::uint64_t> content_length) {
        received += chunk_length;
        if (content_length)
          log_updater("downloaded " + std::to_string(received) + "/" + std::to_string(*content_length) + " bytes");
      },
      [] { log_updater("download finished, launching installer"); });
  if (!installed.ok()) {
    log_updater("install failed: " + escaped(installed.error().display()));
    return;
  }
  log_updater("install complete; restarting into " + version);
  app.restart();
}

}  // namespace core
