// What stands behind the Mac layer's calls. The program runs on the host's: the backend's
// input, the dialog helper or the backend's presenter. A test puts a scripted Mac in its
// place; the shell never reaches this seam.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/macos.h"

namespace platform::macos {

class System {
 public:
  virtual ~System() = default;
  virtual bool trusted() = 0;
  virtual bool trusted_with_prompt(bool prompt) = 0;
  // The answer to a new tap: nullopt when it is refused; else the input it observes, or
  // null when the system delivers to it itself.
  virtual std::optional<std::unique_ptr<SystemInput>> tap_input() = 0;
  virtual bool allows_source() = 0;
  // The source joins the calling thread's run loop, which keeps it from then on.
  virtual void serve(const RunLoopSourceRef& source) = 0;
  virtual Status run_dialog_helper(const std::vector<std::string>& args) = 0;
};

// From now on the calls reach the system, which must outlive every caller.
void replace_system(System* system);

// A source's tap, as the system that serves it sees it.
EventTapRef source_tap(const RunLoopSourceRef& source);
bool tap_enabled(const EventTapRef& tap);
std::uint64_t tap_event_mask(const EventTapRef& tap);
// What an enabled tap's callback answers for the event; nullopt when the tap does not see it.
std::optional<bool> deliver(const EventTapRef& tap, const InputEvent& event);
// The system switching the tap off, as it does on a slow callback; the callback's verdict
// on the notification, or nullopt when the tap has no callback.
std::optional<bool> switch_off(const EventTapRef& tap, std::uint32_t reason_type);
int taps_alive();  // made and not yet freed, installed or not

}  // namespace platform::macos
