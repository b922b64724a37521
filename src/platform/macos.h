// The few macOS-only calls the shell makes (event tap, run-loop source, accessibility
// trust, the dialog helper), behind names of our own. On this system the backend's input
// and dialogs serve them; tests put a scripted Mac behind them (machinery/macos_system.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// Event flags of the modifier keys, device-independent (either side sets them).
inline constexpr std::uint64_t kFlagMaskAlphaShift = 0x10000;
inline constexpr std::uint64_t kFlagMaskShift = 0x20000;
inline constexpr std::uint64_t kFlagMaskControl = 0x40000;
inline constexpr std::uint64_t kFlagMaskAlternate = 0x80000;
inline constexpr std::uint64_t kFlagMaskCommand = 0x100000;

inline constexpr std::uint64_t event_mask_bit(std::uint32_t type) { return std::uint64_t{1} << type; }

// Integer fields of an event.
inline constexpr std::uint32_t kFieldMouseButtonNumber = 3;
inline constexpr std::uint32_t kFieldKeyboardAutorepeat = 8;
inline constexpr std::uint32_t kFieldKeyboardKeycode = 9;

// One input event as a tap sees it: the type, and the fields and flags read from it.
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

// A head-inserted, active tap where hardware events enter, for the event types in the
// mask; null when the system refuses it (as it does while the process is not trusted).
EventTapRef event_tap_create(std::uint64_t event_mask, TapCallback callback);
void event_tap_enable(const EventTapRef& tap, bool enable);
// A tap given up before it was installed: it delivers nothing and frees its callback.
void event_tap_invalidate(const EventTapRef& tap);
RunLoopSourceRef run_loop_source_create(const EventTapRef& tap);  // null on failure
// Serves the source from the calling thread's run loop, in the common modes.
void run_loop_add_source_to_current(const RunLoopSourceRef& source);

bool accessibility_trusted();
// With prompt, the system may ask the user to grant access; answers the trust after it.
bool accessibility_trusted_with_prompt(bool prompt);

// Where no Mac event tap exists, a backend may hand the tap the system's own input: the
// tap then observes it (it cannot hold an event back from other programs). Such a system
// has no accessibility permission, so the process counts as trusted while a backend gives
// its input, and as not trusted (no tap can be made) while none does.
class SystemInput {
 public:
  virtual ~SystemInput() = default;
  // Opens the input for observing; false when it cannot be observed (no display).
  virtual bool open() = 0;
  // From the calling thread's loop on, hands every event to deliver, in the Mac's shapes.
  virtual void attach(std::function<void(const InputEvent&)> deliver) = 0;
};
void set_system_input(std::function<std::unique_ptr<SystemInput>()> factory);

// Runs the dialog helper program directly (no shell) and waits for it to end.
Status run_osascript(const std::vector<std::string>& args);
// Where no helper program exists, a backend may present the dialog itself: the presenter
// gets the helper's arguments and returns once the dialog is dismissed.
void set_dialog_presenter(std::function<void(const std::vector<std::string>& args)> presenter);

}  // namespace platform::macos
