// The keys the shell can bind, written once: each key's Mac virtual key code, the texts
// that name it, and its place on the keyboard as an XKB key name. A binding names a place,
// not what a layout prints there, so a backend finds the key by its place on any layout.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/macos.h"

namespace platform::macos {

inline constexpr std::int64_t kKeyCapsLock = 57;

struct KeyRow {
  std::int64_t code;
  // The XKB key name of the key at this place on a PC keyboard.
  std::string_view place;
  // Texts of one character that name the key (a letter in both cases).
  std::string_view characters;
  std::array<std::string_view, 2> names;
};

inline constexpr KeyRow kKeys[] = {
    // Letters where the US layout prints them.
    {0, "AC01", "aA", {}},  {11, "AB05", "bB", {}}, {8, "AB03", "cC", {}},  {2, "AC03", "dD", {}},
    {14, "AD03", "eE", {}}, {3, "AC04", "fF", {}},  {5, "AC05", "gG", {}},  {4, "AC06", "hH", {}},
    {34, "AD08", "iI", {}}, {38, "AC07", "jJ", {}}, {40, "AC08", "kK", {}}, {37, "AC09", "lL", {}},
    {46, "AB07", "mM", {}}, {45, "AB06", "nN", {}}, {31, "AD09", "oO", {}}, {35, "AD10", "pP", {}},
    {12, "AD01", "qQ", {}}, {15, "AD04", "rR", {}}, {1, "AC02", "sS", {}},  {17, "AD05", "tT", {}},
    {32, "AD07", "uU", {}}, {9, "AB04", "vV", {}},  {13, "AD02", "wW", {}}, {7, "AB02", "xX", {}},
    {16, "AD06", "yY", {}}, {6, "AB01", "zZ", {}},
    // The digit row.
    {29, "AE10", "0", {"Digit0"}}, {18, "AE01", "1", {"Digit1"}}, {19, "AE02", "2", {"Digit2"}},
    {20, "AE03", "3", {"Digit3"}}, {21, "AE04", "4", {"Digit4"}}, {23, "AE05", "5", {"Digit5"}},
    {22, "AE06", "6", {"Digit6"}}, {26, "AE07", "7", {"Digit7"}}, {28, "AE08", "8", {"Digit8"}},
    {25, "AE09", "9", {"Digit9"}},
    // Punctuation, by the US layout's characters.
    {39, "AC11", "'", {"Quote"}}, {43, "AB08", ",", {"Comma"}}, {27, "AE11", "-", {"Minus"}},
    {47, "AB09", ".", {"Period"}}, {44, "AB10", "/", {"Slash"}}, {41, "AC10", ";", {"Semicolon"}},
    {24, "AE12", "=", {"Equal"}}, {33, "AD11", "[", {"BracketLeft"}}, {42, "BKSL", "\\", {"Backslash"}},
    {30, "AD12", "]", {"BracketRight"}}, {50, "TLDE", "`~", {"Backquote"}},
    // Keys known by name alone.
    {48, "TAB", "", {"Tab"}}, {53, "ESC", "", {"Esc", "Escape"}}, {36, "RTRN", "", {"Enter", "Return"}},
    {49, "SPCE", "", {"Space", "Spacebar"}}, {51, "BKSP", "", {"Backspace"}}, {117, "DELE", "", {"Delete"}},
    {kKeyCapsLock, "CAPS", "", {"CapsLock"}}, {126, "UP", "", {"ArrowUp"}}, {125, "DOWN", "", {"ArrowDown"}},
    {123, "LEFT", "", {"ArrowLeft"}}, {124, "RGHT", "", {"ArrowRight"}},
    {122, "FK01", "", {"F1"}}, {120, "FK02", "", {"F2"}}, {99, "FK03", "", {"F3"}}, {118, "FK04", "", {"F4"}},
    {96, "FK05", "", {"F5"}}, {97, "FK06", "", {"F6"}}, {98, "FK07", "", {"F7"}}, {100, "FK08", "", {"F8"}},
    {101, "FK09", "", {"F9"}}, {109, "FK10", "", {"F10"}}, {103, "FK11", "", {"F11"}}, {111, "FK12", "", {"F12"}},
};

struct ModifierKey {
  std::int64_t code;
  std::string_view place;
};

// A modifier's two keys, left first; the side in a name is dropped, so either key serves.
struct ModifierRow {
  std::uint64_t mask;
  ModifierKey left;
  ModifierKey right;
  std::array<std::string_view, 5> names;
};

inline constexpr ModifierRow kModifierKeys[] = {
    {kFlagMaskShift, {56, "LFSH"}, {60, "RTSH"}, {"Shift", "ShiftLeft", "ShiftRight"}},
    {kFlagMaskControl, {59, "LCTL"}, {62, "RCTL"}, {"Ctrl", "Control", "ControlLeft", "ControlRight"}},
    // The right Alt key is Option wherever a layout makes it the third-level shift.
    {kFlagMaskAlternate, {58, "LALT"}, {61, "RALT"}, {"Alt", "Option", "AltLeft", "AltRight"}},
    {kFlagMaskCommand, {55, "LWIN"}, {54, "RWIN"}, {"Cmd", "Meta", "Command", "MetaLeft", "MetaRight"}},
};

}  // namespace platform::macos
