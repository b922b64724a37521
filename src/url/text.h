// Text helpers the URL library uses, shared with the shell's own text handling.
#pragma once

#include <string>
#include <string_view>

namespace url {

// Valid UTF-8 as the Encoding standard's decoder sees it (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view bytes);
// Replaces each invalid sequence with U+FFFD, the way a UTF-8 decoder would.
std::string to_valid_utf8(std::string_view bytes);
// The code point whose sequence starts at text[at] (valid UTF-8), and its length in bytes.
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t& length);
// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);
// Removes Unicode white space at both ends; broken UTF-8 there is kept, never read as space.
std::string_view trim_unicode_white_space(std::string_view text);
// A-Z to a-z and every other byte as it is, whatever the locale: how schemes and hosts fold.
std::string ascii_lowercase(std::string_view text);

}  // namespace url
