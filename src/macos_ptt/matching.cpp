// The verdict on one tapped event against the active binding.
#include "macos_ptt/ptt.h"
#include "platform/macos_keys.h"

namespace macos_ptt {

namespace {

namespace macos = platform::macos;

// The two keys of each modifier, from the one key table.
constexpr const auto& MODIFIER_KEY_CODES = macos::kModifierKeys;

std::int64_t field(macos::EventRef event, std::uint32_t which) { return macos::event_integer_field(event, which); }

bool key_event(const platform::AppHandle& app, std::int64_t code, std::uint32_t type, macos::EventRef event) {
  if (type != macos::kEventKeyDown && type != macos::kEventKeyUp) return false;
  if (field(event, macos::kFieldKeyboardKeycode) != code) return false;
  if (type == macos::kEventKeyUp) {
    ptt_release(app);
    return true;
  }
  // A repeated key-down goes on to the focused program; only the first one presses.
  if (field(event, macos::kFieldKeyboardAutorepeat) != 0) return false;
  ptt_press(app);
  return true;
}

bool modifier_event(const platform::AppHandle& app, std::uint64_t mask, std::uint32_t type, macos::EventRef event) {
  if (type != macos::kEventFlagsChanged) return false;
  const macos::ModifierRow* keys = nullptr;
  for (const auto& row : MODIFIER_KEY_CODES)
    if (row.mask == mask) keys = &row;
  if (!keys) return false;
  const auto code = field(event, macos::kFieldKeyboardKeycode);
  if (code != keys->left.code && code != keys->right.code) return false;
  // The device-independent flag: the release comes only when neither side is down.
  if (macos::event_flags(event) & mask)
    ptt_press(app);
  else
    ptt_release(app);
  return true;
}

bool mouse_event(const platform::AppHandle& app, std::int64_t button, std::uint32_t type, macos::EventRef event) {
  if (type != macos::kEventOtherMouseDown && type != macos::kEventOtherMouseUp) return false;
  if (field(event, macos::kFieldMouseButtonNumber) != button) return false;
  if (type == macos::kEventOtherMouseDown)
    ptt_press(app);
  else
    ptt_release(app);
  return true;
}

}  // namespace

bool handle_event(const platform::AppHandle& app, std::uint32_t type, macos::EventRef event) {
  const auto binding = current_binding();
  if (!binding) return false;
  if (const auto* key = std::get_if<PttBinding::Key>(&binding->value)) return key_event(app, key->code, type, event);
  if (const auto* modifier = std::get_if<PttBinding::Modifier>(&binding->value))
    return modifier_event(app, modifier->mask, type, event);
  return mouse_event(app, std::get<PttBinding::Mouse>(binding->value).button, type, event);
}

}  // namespace macos_ptt
