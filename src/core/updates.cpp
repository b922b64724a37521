#include "core/updates.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/diag.h"
#include "platform/runtime.h"

namespace core {

namespace {

constexpr auto kUpdateCheckDelay = std::chrono::seconds(45);

void log_updater(const std::string& text) { platform::diag::eprintln("[corvelind-updater] " + text); }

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
    log_updater("not initialized: " + platform::diag::escaped_for_log(updater.error().display()));
    return;
  }
  auto checked = (*updater)->check();
  if (!checked.ok()) {
    log_updater("check failed: " + platform::diag::escaped_for_log(checked.error().display()));
    return;
  }
  const auto& update = *checked;
  if (!update) {
    log_updater("up to date");
    return;
  }
  const std::string version = platform::diag::escaped_for_log(update->info().version);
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
    log_updater("install failed: " + platform::diag::escaped_for_log(installed.error().display()));
    return;
  }
  log_updater("install complete; restarting into " + version);
  app.restart();
}

}  // namespace core
