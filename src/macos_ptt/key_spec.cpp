// The key-spec grammar: a closed set of texts, each with its binding.
#include <array>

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

}  // namespace macos_ptt
