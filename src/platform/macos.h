// The few macOS-only calls the shell makes (event tap, run-loop source, accessibility
// trust, the dialog helper), behind names of our own. On this system a stand-in serves
// them, and tests drive it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform::macos {

// Event types, by the system's published numbers.
inline constexpr std::uint32_t kEventKeyDown = 10;
inline constexpr std::uint32_t kEventKeyUp = 11;
inline constexpr std::uint32_t kEventFlagsChanged = 12;
inline constexpr std::uint32_t kEventOtherMouseDown = 25;
inline constexpr std::uint32_t kEventOtherMouseUp = 26;
inline constexpr std::uint32_t kEventTapDisabledByTimeout = 0xFFFFFFFEu;
inline constexpr std::uint32_t kEventTapDisabledByUserInput = 0xFFFFFFFFu;

// Integer fields of an event.
inline constexpr std::uint32_t kFieldMouseButtonNumber = 3;
inline constexpr std::uint32_t kFieldKeyboardAutorepeat = 8;
inline constexpr std::uint32_t kFieldKeyboardKeycode = 9;

struct InputEvent {
  std::uint32_t type = 0;
  std::int64_t keycode = 0;
  std::int64_t autorepeat = 0;
  std::int64_t button = 0;
  std::uint64_t flags = 0;
};
using EventRef = const InputEvent*;

std::int64_t event_integer_field(EventRef event, std::uint32_t field);
std::uint64_t event_flags(EventRef event);

// The callback answers whether the event is swallowed.
using TapCallback = std::function<bool(std::uint32_t type, EventRef event)>;

struct EventTap;
struct RunLoopSource;
using EventTapRef = std::shared_ptr<EventTap>;
using RunLoopSourceRef = std::shared_ptr<RunLoopSource>;

// A session-wide, head-inserted, active tap for the event types in the mask; null on failure.
EventTapRef event_tap_create(std::uint64_t event_mask, TapCallback callback);
void event_tap_enable(const EventTapRef& tap, bool enable);
RunLoopSourceRef run_loop_source_create(const EventTapRef& tap);  // null on failure
void run_loop_add_source_to_main(const RunLoopSourceRef& source);

bool accessibility_trusted();
bool accessibility_trusted_with_prompt(bool prompt);

// Runs the dialog helper program directly (no shell) and waits for it to end.
Status run_osascript(const std::vector<std::string>& args);

// The stand-in's controls for tests.
namespace standin {
void reset();
void set_trusted(bool trusted);
void set_trusted_after_prompt(bool trusted);  // the answer the prompt call gives
int prompt_count();
void fail_tap_create(bool fail);
void fail_source_create(bool fail);
bool tap_installed();   // a tap exists and its source is on the main run loop
bool tap_enabled();
std::uint64_t tap_event_mask();
// Delivers an event to the installed tap, on the calling thread (the main thread);
// answers the swallow verdict, or nullopt when no enabled tap sees it.
std::optional<bool> inject(const InputEvent& event);
// The system disabling the tap, as it does on a slow callback.
void disable_tap(std::uint32_t reason_type);
// Every argument list passed to run_osascript.
std::vector<std::vector<std::string>> osascript_calls();
// Where no helper program exists, a backend may present the dialog itself.
void set_dialog_presenter(std::function<void(const std::vector<std::string>& args)> presenter);
}  // namespace standin

}  // namespace platform::macos
