#include "platform/gtk/gtk_x11_keys.h"

#include <string_view>

#include "platform/macos_keys.h"

namespace platform::gtk {

namespace {

// X's middle, back and forward buttons as the Mac numbers them; the others (left, right,
// wheel) are no push-to-talk control.
std::optional<std::int64_t> mac_button(int x_button) {
  switch (x_button) {
    case 2: return 2;
    case 8: return 3;
    case 9: return 4;
    default: return std::nullopt;
  }
}

}  // namespace

void KeyTranslator::set_key_names(const KeyNames& names) {
  using Kind = Place::Kind;
  const auto by_name = [](std::string_view name) -> Place {
    if (name.empty()) return {};
    for (const auto& row : macos::kKeys)
      if (row.place == name) return {row.code == macos::kKeyCapsLock ? Kind::CapsLock : Kind::Key, row.code, 0};
    for (const auto& row : macos::kModifierKeys)
      for (const auto& side : {row.left, row.right})
        if (side.place == name) return {Kind::Modifier, side.code, row.mask};
    return {};
  };
  places_.assign(names.by_keycode.size(), Place{});
  for (std::size_t keycode = 0; keycode < names.by_keycode.size(); ++keycode) {
    const auto& name = names.by_keycode[keycode];
    Place found = by_name(name);
    // A keyboard may give a key another canonical name than ours and ours as an alias.
    for (const auto& [alias, real] : names.aliases) {
      if (found.kind != Kind::Unbound) break;
      if (real == name) found = by_name(alias);
    }
    places_[keycode] = found;
  }
}

KeyTranslator::Place KeyTranslator::place(int keycode) const {
  if (keycode < 0 || static_cast<std::size_t>(keycode) >= places_.size()) return {};
  return places_[static_cast<std::size_t>(keycode)];
}

std::uint64_t KeyTranslator::flags() const {
  std::uint64_t flags = caps_lock_ ? macos::kFlagMaskAlphaShift : 0;
  for (const auto& [keycode, held] : held_) flags |= held.flag;
  return flags;
}

std::optional<macos::InputEvent> KeyTranslator::key(bool down, int keycode, bool repeat) {
  using Kind = Place::Kind;
  if (!down) {
    if (auto held = held_.find(keycode); held != held_.end()) {
      const auto was = held->second;
      held_.erase(held);
      switch (was.kind) {
        case Kind::Key: return macos::InputEvent{macos::kEventKeyUp, was.code, 0, 0, flags()};
        case Kind::Modifier: return macos::InputEvent{macos::kEventFlagsChanged, was.code, 0, 0, flags()};
        case Kind::CapsLock:
        case Kind::Unbound: return std::nullopt;
      }
    }
    // An up with no down seen (held since before we watched) is still an up.
    const auto at = place(keycode);
    if (at.kind == Kind::Key) return macos::InputEvent{macos::kEventKeyUp, at.code, 0, 0, flags()};
    return std::nullopt;
  }
  // A down of a keycode that is down already is it repeating, as what it went down as.
  if (auto held = held_.find(keycode); held != held_.end()) {
    if (held->second.kind != Kind::Key) return std::nullopt;
    return macos::InputEvent{macos::kEventKeyDown, held->second.code, 1, 0, flags()};
  }
  const auto at = place(keycode);
  if (at.kind == Kind::Unbound) return std::nullopt;
  held_.emplace(keycode, at);
  switch (at.kind) {
    case Kind::CapsLock:
      // The Mac reports the lock's change, once per press.
      caps_lock_ = !caps_lock_;
      return macos::InputEvent{macos::kEventFlagsChanged, at.code, 0, 0, flags()};
    case Kind::Modifier:
      return macos::InputEvent{macos::kEventFlagsChanged, at.code, 0, 0, flags()};
    case Kind::Key:
      return macos::InputEvent{macos::kEventKeyDown, at.code, repeat ? 1 : 0, 0, flags()};
    case Kind::Unbound:
      break;
  }
  return std::nullopt;
}

std::optional<macos::InputEvent> KeyTranslator::button(bool down, int x_button) const {
  const auto mac = mac_button(x_button);
  if (!mac) return std::nullopt;
  return macos::InputEvent{down ? macos::kEventOtherMouseDown : macos::kEventOtherMouseUp, 0, 0, *mac, flags()};
}

}  // namespace platform::gtk
