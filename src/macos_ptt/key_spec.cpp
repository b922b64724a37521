// The key-spec grammar: a closed set of texts, each with its binding.
#include <unicode/uchar.h>

#include <array>
#include <cstdio>

#include "macos_ptt/ptt.h"
#include "url/text.h"

namespace macos_ptt {

namespace {

using Key = PttBinding::Key;
using Modifier = PttBinding::Modifier;
using Mouse = PttBinding::Mouse;

// Mac virtual key codes of the letters a to z and the digits 0 to 9.
constexpr std::array<std::int64_t, 26> kLetterCodes = {0,  11, 8,  2,  14, 3,  5,  4,  34, 38, 40, 37, 46,
                                                       45, 31, 35, 12, 15, 1,  17, 32, 9,  13, 7,  16, 6};
constexpr std::array<std::int64_t, 10> kDigitCodes = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
constexpr std::array<std::int64_t, 12> kFunctionCodes = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
constexpr std::array<std::string_view, 12> kFunctionNames = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                             "F7", "F8", "F9", "F10", "F11", "F12"};

// Keys with a one-character text, a name, or both.
struct KeyRow {
  std::string_view characters;
  std::array<std::string_view, 2> names;
  std::int64_t code;
};
constexpr KeyRow kKeys[] = {
    {"'", {"Quote"}, 39},          {",", {"Comma"}, 43},        {"-", {"Minus"}, 27},
    {".", {"Period"}, 47},         {"/", {"Slash"}, 44},        {";", {"Semicolon"}, 41},
    {"=", {"Equal"}, 24},          {"[", {"BracketLeft"}, 33},  {"\\", {"Backslash"}, 42},
    {"]", {"BracketRight"}, 30},   {"`~", {"Backquote"}, 50},   {"", {"Tab"}, 48},
    {"", {"Esc", "Escape"}, 53},   {"", {"Enter", "Return"}, 36}, {"", {"Space", "Spacebar"}, 49},
    {"", {"Backspace"}, 51},       {"", {"Delete"}, 117},       {"", {"CapsLock"}, 57},
    {"", {"ArrowUp"}, 126},        {"", {"ArrowDown"}, 125},    {"", {"ArrowLeft"}, 123},
    {"", {"ArrowRight"}, 124},
};

// The side in a modifier's name is dropped: either key of the pair serves.
struct ModifierRow {
  std::array<std::string_view, 5> names;
  std::uint64_t mask;
};
constexpr ModifierRow kModifiers[] = {
    {{"Shift", "ShiftLeft", "ShiftRight"}, platform::macos::kFlagMaskShift},
    {{"Ctrl", "Control", "ControlLeft", "ControlRight"}, platform::macos::kFlagMaskControl},
    {{"Alt", "Option", "AltLeft", "AltRight"}, platform::macos::kFlagMaskAlternate},
    {{"Cmd", "Meta", "Command", "MetaLeft", "MetaRight"}, platform::macos::kFlagMaskCommand},
};

struct MouseRow {
  std::string_view name;
  std::int64_t button;
};
constexpr MouseRow kMouseButtons[] = {{"MouseButton3", 2}, {"MouseButton4", 3}, {"MouseButton5", 4}};

constexpr std::size_t kLongestName = 12;

template <std::size_t N>
bool named(const std::array<std::string_view, N>& names, std::string_view text) {
  for (auto name : names)
    if (!name.empty() && name == text) return true;
  return false;
}

std::optional<PttBinding> one_character(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') return PttBinding{Key{kLetterCodes[static_cast<std::size_t>(c - 'a')]}};
  if (c >= '0' && c <= '9') return PttBinding{Key{kDigitCodes[static_cast<std::size_t>(c - '0')]}};
  for (const auto& row : kKeys)
    if (row.characters.find(c) != std::string_view::npos) return PttBinding{Key{row.code}};
  return std::nullopt;
}

std::optional<PttBinding> name(std::string_view text) {
  if (text.size() == 6 && text.substr(0, 5) == "Digit" && text[5] >= '0' && text[5] <= '9')
    return PttBinding{Key{kDigitCodes[static_cast<std::size_t>(text[5] - '0')]}};
  for (std::size_t i = 0; i < kFunctionNames.size(); ++i)
    if (kFunctionNames[i] == text) return PttBinding{Key{kFunctionCodes[i]}};
  for (const auto& row : kKeys)
    if (named(row.names, text)) return PttBinding{Key{row.code}};
  for (const auto& row : kModifiers)
    if (named(row.names, text)) return PttBinding{Modifier{row.mask}};
  for (const auto& row : kMouseButtons)
    if (row.name == text) return PttBinding{Mouse{row.button}};
  return std::nullopt;
}

bool shown_escaped(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return false;
  }
}

}  // namespace

std::optional<PttBinding> parse_spec(std::string_view spec) {
  const auto text = url::trim_unicode_white_space(spec);
  if (text.empty() || text.size() > kLongestName) return std::nullopt;
  if (text.size() == 1) return one_character(text[0]);
  return name(text);
}

std::string binding_text(const PttBinding& binding) {
  if (const auto* key = std::get_if<Key>(&binding.value)) return "Key(" + std::to_string(key->code) + ")";
  if (const auto* modifier = std::get_if<Modifier>(&binding.value))
    return "Modifier(" + std::to_string(modifier->mask) + ")";
  return "Mouse(" + std::to_string(std::get<Mouse>(binding.value).button) + ")";
}

std::string quoted_for_log(std::string_view raw) {
  const std::string text = url::to_valid_utf8(raw);
  std::string out = "\"";
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    const char32_t c = url::code_point_at(text, at, length);
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      default: break;
    }
    if (shown_escaped(c)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
      out += buffer;
    } else {
      out.append(text, at, length);
    }
  }
  return out + "\"";
}

std::string error_for_log(const platform::Error& error) { return quoted_for_log(error.display()); }

}  // namespace macos_ptt
