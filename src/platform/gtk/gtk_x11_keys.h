// X11's raw key and button events in the Mac's event shapes. A key is known by its place on
// the keyboard (its XKB key name), never by what the current layout prints on it. This half
// speaks no X protocol, so it can be driven without a display.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/macos.h"

namespace platform::gtk {

// What the keyboard description names its keys.
struct KeyNames {
  // Indexed by X keycode; empty where a keycode has no name.
  std::vector<std::string> by_keycode;
  // (alias, real key name) pairs: another name for a key that has one already.
  std::vector<std::pair<std::string, std::string>> aliases;
};

class KeyTranslator {
 public:
  // Learns which key each keycode is; called at start and after every keyboard change.
  void set_key_names(const KeyNames& names);
  // repeat: the server marked the press as the key repeating.
  std::optional<macos::InputEvent> key(bool down, int keycode, bool repeat);
  std::optional<macos::InputEvent> button(bool down, int x_button) const;

 private:
  struct Place {
    enum class Kind { Unbound, Key, CapsLock, Modifier } kind = Kind::Unbound;
    std::int64_t code = 0;
    std::uint64_t flag = 0;
  };
  Place place(int keycode) const;
  std::uint64_t flags() const;

  std::vector<Place> places_;
  // Held keycodes with what they went down as, in one map: a press, its repeats and its
  // release are one kind, so a keyboard change while one is held cannot leave a flag set.
  std::map<int, Place> held_;
  bool caps_lock_ = false;
};

}  // namespace platform::gtk
