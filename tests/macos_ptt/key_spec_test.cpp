// The key-spec grammar and the log forms of bindings and texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "macos_ptt/ptt.h"

namespace {

using macos_ptt::PttBinding;
using Binding = std::optional<PttBinding>;

Binding K(std::int64_t code) { return PttBinding{PttBinding::Key{code}}; }
Binding M(std::uint64_t mask) { return PttBinding{PttBinding::Modifier{mask}}; }
Binding B(std::int64_t button) { return PttBinding{PttBinding::Mouse{button}}; }
const Binding NONE = std::nullopt;

std::string show(const Binding& b) { return b ? macos_ptt::binding_text(*b) : "none"; }

struct Case {
  std::string text;
  Binding binding;
};

TEST(KeySpec, LettersAndDigitsInEitherForm) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  const std::int64_t letter_codes[] = {0,  11, 8,  2,  14, 3,  5,  4,  34, 38, 40, 37, 46,
                                       45, 31, 35, 12, 15, 1,  17, 32, 9,  13, 7,  16, 6};
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const std::string lower(1, letters[i]);
    const std::string upper(1, static_cast<char>(letters[i] - 'a' + 'A'));
    EXPECT_EQ(show(macos_ptt::parse_spec(lower)), show(K(letter_codes[i]))) << lower;
    EXPECT_EQ(show(macos_ptt::parse_spec(upper)), show(K(letter_codes[i]))) << upper;
  }
  const std::int64_t digit_codes[] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
  for (int d = 0; d < 10; ++d) {
    const std::string digit = std::to_string(d);
    EXPECT_EQ(show(macos_ptt::parse_spec(digit)), show(K(digit_codes[d]))) << digit;
    EXPECT_EQ(show(macos_ptt::parse_spec("Digit" + digit)), show(K(digit_codes[d]))) << digit;
  }
}

TEST(KeySpec, EveryNameAndPunctuationMarkAndEveryRefusal) {
  const Case cases[] = {
      // Punctuation with its name.
      {"'", K(39)}, {"Quote", K(39)}, {",", K(43)}, {"Comma", K(43)}, {"-", K(27)}, {"Minus", K(27)},
      {".", K(47)}, {"Period", K(47)}, {"/", K(44)}, {"Slash", K(44)}, {";", K(41)}, {"Semicolon", K(41)},
      {"=", K(24)}, {"Equal", K(24)}, {"[", K(33)}, {"BracketLeft", K(33)}, {"\\", K(42)},
      {"Backslash", K(42)}, {"]", K(30)}, {"BracketRight", K(30)}, {"`", K(50)}, {"~", K(50)},
      {"Backquote", K(50)},
      // Named keys.
      {"Tab", K(48)}, {"Esc", K(53)}, {"Escape", K(53)}, {"Enter", K(36)}, {"Return", K(36)},
      {"Space", K(49)}, {"Spacebar", K(49)}, {"Backspace", K(51)}, {"Delete", K(117)},
      {"CapsLock", K(57)}, {"ArrowUp", K(126)}, {"ArrowDown", K(125)}, {"ArrowLeft", K(123)},
      {"ArrowRight", K(124)},
      {"F1", K(122)}, {"F2", K(120)}, {"F3", K(99)}, {"F4", K(118)}, {"F5", K(96)}, {"F6", K(97)},
      {"F7", K(98)}, {"F8", K(100)}, {"F9", K(101)}, {"F10", K(109)}, {"F11", K(103)}, {"F12", K(111)},
      // Modifiers: the side is dropped.
      {"Shift", M(0x20000)}, {"ShiftLeft", M(0x20000)}, {"ShiftRight", M(0x20000)},
      {"Ctrl", M(0x40000)}, {"Control", M(0x40000)}, {"ControlLeft", M(0x40000)}, {"ControlRight", M(0x40000)},
      {"Alt", M(0x80000)}, {"Option", M(0x80000)}, {"AltLeft", M(0x80000)}, {"AltRight", M(0x80000)},
      {"Cmd", M(0x100000)}, {"Meta", M(0x100000)}, {"Command", M(0x100000)}, {"MetaLeft", M(0x100000)},
      {"MetaRight", M(0x100000)},
      // Mouse buttons, counted from 1 in the name and from 0 in the binding.
      {"MouseButton3", B(2)}, {"MouseButton4", B(3)}, {"MouseButton5", B(4)},
      // Unicode white space is trimmed; other invisible characters are not.
      {" F5 ", K(96)}, {"\tF5\n", K(96)}, {"\u00a0F5\u3000", K(96)}, {"MouseButton3 ", B(2)},
      {"F5\u200b", NONE}, {"\ufeffF5", NONE}, {"\x1c" "F5", NONE},
      {"", NONE}, {" ", NONE}, {"\t", NONE}, {"\n", NONE}, {"\u00a0", NONE},
      // Case is exact for names.
      {"f5", NONE}, {"tab", NONE}, {"esc", NONE}, {"escape", NONE}, {"shift", NONE}, {"capslock", NONE},
      {"mousebutton3", NONE}, {"SHIFT", NONE}, {"TAB", NONE}, {"ESCAPE", NONE}, {"SpaceBar", NONE},
      // Names and forms outside the tables.
      {"KeyA", NONE}, {"Numpad1", NONE}, {"Home", NONE}, {"Grave", NONE}, {"F13", NONE}, {"F0", NONE},
      {"F01", NONE}, {"Fn", NONE}, {"OptionLeft", NONE}, {"CommandRight", NONE}, {"CtrlLeft", NONE},
      {"CmdLeft", NONE}, {"MouseButton1", NONE}, {"MouseButton2", NONE}, {"MouseButton6", NONE},
      {"MouseButton33", NONE}, {"ControlRightX", NONE}, {"96", NONE}, {"0x32", NONE},
      {"Caps Lock", NONE}, {"Arrow Up", NONE}, {"MouseButton 3", NONE},
      {"Ctrl+A", NONE}, {"Ctrl-A", NONE}, {"Shift+F5", NONE}, {"Cmd+Shift", NONE},
      {"\u00e9", NONE}, {"\u00a7", NONE}, {"!", NONE}, {"\"", NONE}, {"+", NONE}, {"_", NONE}, {"|", NONE},
      {"{", NONE}, {"}", NONE}, {"\x01", NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(show(macos_ptt::parse_spec(c.text)), show(c.binding)) << "text: " << c.text;
}

TEST(KeySpec, EqualBindingsCompareEqualAcrossTheirTexts) {
  EXPECT_EQ(macos_ptt::parse_spec("Ctrl"), macos_ptt::parse_spec("ControlRight"));
  EXPECT_EQ(macos_ptt::parse_spec("Cmd"), macos_ptt::parse_spec("MetaLeft"));
  EXPECT_NE(macos_ptt::parse_spec("Shift"), macos_ptt::parse_spec("Ctrl"));
  // Same number, different variant.
  EXPECT_NE(K(2), B(2));
}

TEST(KeySpec, LogFormsOfBindings) {
  EXPECT_EQ(macos_ptt::binding_text(*K(96)), "Key(96)");
  EXPECT_EQ(macos_ptt::binding_text(*M(131072)), "Modifier(131072)");
  EXPECT_EQ(macos_ptt::binding_text(*B(2)), "Mouse(2)");
}

}  // namespace
