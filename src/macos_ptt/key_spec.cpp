// The key-spec grammar: a closed set of texts, each with its binding.
#include <unicode/uchar.h>

#include <array>
#include <cstdio>

#include "macos_ptt/ptt.h"
#include "platform/macos_keys.h"
#include "url/text.h"

namespace macos_ptt {

namespace {

namespace macos = platform::macos;

using Key = PttBinding::Key;
using Modifier = PttBinding::Modifier;
using Mouse = PttBinding::Mouse;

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

// A single character names a key only through the table: letters are listed in both cases,
// and no other folding happens.
std::optional<PttBinding> one_character(char c) {
  for (const auto& row : macos::kKeys)
    if (row.characters.find(c) != std::string_view::npos) return PttBinding{Key{row.code}};
  return std::nullopt;
}

std::optional<PttBinding> name(std::string_view text) {
  for (const auto& row : macos::kKeys)
    if (named(row.names, text)) return PttBinding{Key{row.code}};
  for (const auto& row : macos::kModifierKeys)
    if (named(row.names, text)) return PttBinding{Modifier{row.mask}};
  for (const auto& row : kMouseButtons)
    if (row.name == text) return PttBinding{Mouse{row.button}};
  return std::nullopt;
}

bool shown_escaped(char32_t c) {
  // ASCII without the character database: only its controls are escaped. The common case then
  // leaves ICU's tables unread, which would stay resident in the program for one log line.
  if (c < 0x80) return c < 0x20 || c == 0x7f;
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
