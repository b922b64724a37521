// The system-wide event tap, its start-up with the one accessibility prompt, and the retry
// thread that installs it once access is granted.
#include <chrono>

#include "macos_ptt/ptt.h"
#include "platform/diag.h"
#include "platform/runtime.h"
#include "url/text.h"

namespace macos_ptt {

namespace {

namespace macos = platform::macos;

constexpr auto kTapRetryPeriod = std::chrono::seconds(5);

std::atomic<bool> TAP_STARTED{false};
std::atomic<bool> ACCESSIBILITY_PROMPTED{false};
std::atomic<bool> TAP_INSTALLED{false};  // main thread only

// What the tap's callback holds: its own handle, and the tap to switch back on.
struct TapContext {
  platform::AppHandle app;
  std::weak_ptr<macos::EventTap> tap;
};

bool event_tap_callback(TapContext& context, std::uint32_t type, macos::EventRef event) {
  if (type == macos::kEventTapDisabledByTimeout || type == macos::kEventTapDisabledByUserInput) {
    macos::event_tap_enable(context.tap.lock(), true);
    return false;
  }
  return handle_event(context.app, type, event);
}

void log_ptt(const std::string& text) { platform::diag::eprintln("[corvelind-ptt/macos] " + text); }

std::string executable_text(const platform::AppHandle& app) {
  auto path = app.executable_path();
  return path.ok() ? url::to_valid_utf8(path->string()) : "<unknown>";
}

void accessibility_step(const platform::AppHandle& app) {
  const bool trusted = macos::accessibility_trusted();
  const std::string exe = executable_text(app);
  if (trusted) {
    log_ptt("accessibility trusted (exe: " + exe + ")");
    return;
  }
  log_ptt("accessibility not trusted yet (exe: " + exe + ") \u2014 showing one-time prompt");
  const bool after = macos::accessibility_trusted_with_prompt(true);
  log_ptt(std::string("after one-time prompt, trusted = ") + (after ? "true" : "false"));
}

}  // namespace

bool install_event_tap(const platform::AppHandle& app) {
  if (TAP_INSTALLED.load()) return true;
  auto context = std::make_shared<TapContext>(TapContext{app, {}});
  auto tap = macos::event_tap_create(kPttEventMask, [context](std::uint32_t type, macos::EventRef event) {
    return event_tap_callback(*context, type, event);
  });
  if (!tap) return false;
  auto source = macos::run_loop_source_create(tap);
  if (!source) {
    log_ptt("failed to create run-loop source");
    macos::event_tap_invalidate(tap);
    return false;
  }
  context->tap = tap;
  macos::run_loop_add_source_to_current(source);
  macos::event_tap_enable(tap, true);
  log_ptt("event tap active on main run loop (PTT keys swallowed)");
  TAP_INSTALLED.exchange(true);
  return true;
}

void spawn_event_tap(platform::AppHandle app) {
  if (TAP_STARTED.exchange(true)) return;
  set_spec(app, "`");
  if (!ACCESSIBILITY_PROMPTED.exchange(true)) accessibility_step(app);

  // From the main thread the attempt runs at once, inside the post.
  auto posted = app.run_on_main_thread([task_app = app] {
    if (install_event_tap(task_app)) return;
    log_ptt("initial tap install failed \u2014 retry thread started");
    spawn_tap_retry(task_app);
  });
  if (posted.ok()) return;
  log_ptt("run_on_main_thread failed: " + platform::diag::quoted_for_log(posted.error().display()));
  spawn_tap_retry(std::move(app));
}

void spawn_tap_retry(platform::AppHandle app) {
  auto spawned = platform::spawn_detached(platform::ThreadSpec{}, [app = std::move(app)] { tap_retry_loop(app); });
  if (!spawned.ok()) platform::diag::abort_process("failed to spawn thread: " + spawned.error().display());
}

void tap_retry_loop(platform::AppHandle app) {
  for (;;) {
    platform::sleep_for(kTapRetryPeriod);
    if (!macos::accessibility_trusted()) continue;
    // The attempt belongs on the main thread: the tap joins the run loop of its caller.
    (void)app.run_on_main_thread([task_app = app] { (void)install_event_tap(task_app); });
  }
}

}  // namespace macos_ptt
