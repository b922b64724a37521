// The active binding, the held state, and the road of a press or release to the pages.
#include "core/window_recipe.h"
#include "macos_ptt/fatal_lock.h"
#include "macos_ptt/ptt.h"
#include "url/text.h"

namespace macos_ptt {

namespace {

// Lock order: CURRENT_RAW before CURRENT. Nothing on the delivery road takes either.
FatalLock<std::optional<std::string>> CURRENT_RAW{"ptt raw mutex"};
FatalLock<std::optional<PttBinding>> CURRENT{"ptt spec mutex"};
std::atomic<bool> PTT_HELD{false};
const Neighbours kNone;
// Read from the main thread; a pointer, so no reader sees half a record.
std::atomic<const Neighbours*> HANDED_IN{&kNone};

constexpr PttBinding kBackquoteKey{PttBinding::Key{50}};

}  // namespace

std::optional<PttBinding> current_binding() { return *CURRENT.lock(); }

void set_spec(const platform::AppHandle& app, std::string_view spec) {
  const auto trimmed = url::trim_unicode_white_space(spec);
  const PttBinding next = parse_spec(trimmed).value_or(kBackquoteKey);

  // Held to the end, so that two callers can never leave the text of one and the binding
  // of the other.
  auto raw = CURRENT_RAW.lock();
  const std::optional<PttBinding> stored = *CURRENT.lock();
  if (raw->has_value() && **raw == trimmed && stored == next) return;
  *raw = std::string(trimmed);

  auto current = CURRENT.lock();
  // The pages hear the old control's stop before the new one takes its place.
  ptt_release(app);
  *current = next;
  platform::diag::eprintln("[corvelind-ptt/macos] bind set to " + platform::diag::quoted_for_log(trimmed) +
                           " -> Some(" + binding_text(next) + ")");
}

void ptt_press(const platform::AppHandle& app) {
  if (!PTT_HELD.exchange(true)) dispatch_ptt(app, true);
}

void ptt_release(const platform::AppHandle& app) {
  if (PTT_HELD.exchange(false)) dispatch_ptt(app, false);
}

void take_neighbours(const Neighbours& neighbours) { HANDED_IN.store(&neighbours); }

void dispatch_ptt(const platform::AppHandle& app, bool pressed) {
  // From the main thread this runs at once; a post that fails is dropped.
  (void)app.run_on_main_thread([task_app = app, pressed] {
    const auto raise = HANDED_IN.load()->page_events;
    if (!raise) return;
    if (auto main = task_app.get_webview_window(core::kMainWindowLabel)) {
      raise(*main, pressed);
      return;
    }
    auto windows = task_app.webview_windows();
    if (!windows.empty()) raise(windows.front().second, pressed);
  });
}

}  // namespace macos_ptt
