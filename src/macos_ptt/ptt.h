// Push-to-talk: the key-spec grammar, the binding, the held state, the delivery of presses
// and releases to every page, the system-wide event tap and its start-up and retry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/app.h"
#include "platform/macos.h"

namespace macos_ptt {

// The control a page chose: a key (Mac virtual key code), one modifier (its event-flag
// mask) or an extra mouse button (the system's button number, counted from 0).
struct PttBinding {
  struct Key {
    std::int64_t code = 0;
    bool operator==(const Key&) const = default;
  };
  struct Modifier {
    std::uint64_t mask = 0;
    bool operator==(const Modifier&) const = default;
  };
  struct Mouse {
    std::int64_t button = 0;
    bool operator==(const Mouse&) const = default;
  };
  std::variant<Key, Modifier, Mouse> value;
  bool operator==(const PttBinding&) const = default;
};

// One of the grammar's texts (trimmed first), or no binding. Reads nothing else.
std::optional<PttBinding> parse_spec(std::string_view spec);
// "Key(96)", "Modifier(131072)", "Mouse(2)".
std::string binding_text(const PttBinding& binding);

// Makes the key text's binding (or, when it does not parse, the backquote key's) the active
// one; an unchanged text does nothing, a change releases a held push-to-talk first.
void set_spec(const platform::AppHandle& app, std::string_view spec);
std::optional<PttBinding> current_binding();

// The held state: only a change of PTT_HELD is delivered, so presses and releases alternate.
void ptt_press(const platform::AppHandle& app);
void ptt_release(const platform::AppHandle& app);
// Hands a press or release to every open web view window, from the main thread.
void dispatch_ptt(const platform::AppHandle& app, bool pressed);
// What push-to-talk takes in from the entry, as the core takes its neighbours: the page side
// of a press or release (the start or stop event in every web view window of the window's
// application). Until it is handed in no page hears one.
struct Neighbours {
  void (*page_events)(const platform::WebviewWindow& window, bool pressed) = nullptr;
};
// Takes the record by address: it must outlive every thread of the process.
void take_neighbours(const Neighbours& neighbours);

// The verdict on one tapped event: true swallows it. Presses or releases on the way.
bool handle_event(const platform::AppHandle& app, std::uint32_t type, platform::macos::EventRef event);

// Key down and up, flags changed, other mouse down and up.
inline constexpr std::uint64_t kPttEventMask =
    platform::macos::event_mask_bit(platform::macos::kEventKeyDown) |
    platform::macos::event_mask_bit(platform::macos::kEventKeyUp) |
    platform::macos::event_mask_bit(platform::macos::kEventFlagsChanged) |
    platform::macos::event_mask_bit(platform::macos::kEventOtherMouseDown) |
    platform::macos::event_mask_bit(platform::macos::kEventOtherMouseUp);

// One attempt on the main thread; answers whether a tap is installed after it (this
// attempt's or an earlier one's).
bool install_event_tap(const platform::AppHandle& app);
// Once per process: default key, accessibility check with one prompt, the event tap.
void spawn_event_tap(platform::AppHandle app);
// The retry thread: every 5 s, while the process is trusted, an attempt on the main thread.
void spawn_tap_retry(platform::AppHandle app);
[[noreturn]] void tap_retry_loop(platform::AppHandle app);

}  // namespace macos_ptt
