// Percent-encoding, UTF-8 repair and application/x-www-form-urlencoded parsing.
#include <cstring>

#include "url/url_internal.h"

namespace url {

namespace detail {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<unsigned char>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Walks bytes through the Encoding standard's UTF-8 decoder. For each maximal valid
// sequence calls on_valid(begin, length); for each error calls on_error().
template <typename Valid, typename Error>
void decode_utf8(std::string_view bytes, Valid on_valid, Error on_error) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    std::size_t needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b < 0x80) {
      on_valid(i, 1);
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      on_error();
      ++i;
      continue;
    }
    std::size_t seen = 0;
    bool ok = true;
    while (seen < needed) {
      const std::size_t at = i + 1 + seen;
      if (at >= n || s[at] < lower || s[at] > upper) {
        ok = false;
        break;
      }
      lower = 0x80;
      upper = 0xBF;
      ++seen;
    }
    if (ok) {
      on_valid(i, needed + 1);
      i += needed + 1;
    } else {
      // The offending byte is not consumed: it starts the next sequence.
      on_error();
      i += 1 + seen;
    }
  }
}

}  // namespace

void append_percent_encoded(std::string& out, std::string_view bytes, const EncodeSet& set) {
  // Copy runs that need no encoding in one go; most input is such a run.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (!set.contains(c)) continue;
    out.append(bytes.data() + run_start, i - run_start);
    const char encoded[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 0xF]};
    out.append(encoded, 3);
    run_start = i + 1;
  }
  out.append(bytes.data() + run_start, bytes.size() - run_start);
}

}  // namespace detail

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  if (i == bytes.size()) return true;
  bool valid = true;
  detail::decode_utf8(
      bytes.substr(i), [](std::size_t, std::size_t) {}, [&] { valid = false; });
  return valid;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  detail::decode_utf8(
      bytes, [&](std::size_t at, std::size_t len) { out.append(bytes.data() + at, len); },
      [&] { out.append("\xEF\xBF\xBD"); });
  return out;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = detail::ascii_lower(c);
  return out;
}

char32_t code_point_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto b = static_cast<unsigned char>(text[at]);
  length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t cp = length == 1 ? b : b & (0x7F >> length);
  for (std::size_t k = 1; k < length && at + k < text.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return cp;
}

namespace {

// The length of the white space that bytes start with: one valid UTF-8 sequence, or 0.
std::size_t white_space_at_start(std::string_view bytes) {
  std::size_t first = 0;
  detail::decode_utf8(
      bytes.substr(0, 4), [&](std::size_t at, std::size_t len) { if (at == 0) first = len; }, [] {});
  std::size_t length = 0;
  return first && is_unicode_white_space(code_point_at(bytes, 0, length)) ? first : 0;
}

}  // namespace

// Only whole, valid sequences count as white space, so that no byte of broken UTF-8 is
// read as one or taken past the end.
std::string_view trim_unicode_white_space(std::string_view text) {
  while (std::size_t n = white_space_at_start(text)) text.remove_prefix(n);
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::size_t n = 1; n <= 4 && n <= text.size() && !trimmed; ++n) {
      if (white_space_at_start(text.substr(text.size() - n)) != n) continue;
      text.remove_suffix(n);
      trimmed = true;
    }
  }
  return text;
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '%' && i + 2 < bytes.size()) {
      const int hi = detail::hex_value(static_cast<unsigned char>(bytes[i + 1]));
      const int lo = detail::hex_value(static_cast<unsigned char>(bytes[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string percent_encode_component(std::string_view bytes) {
  // Every printable ASCII byte but letters, digits and "-._~".
  static constexpr detail::EncodeSet kEncode =
      detail::EncodeSet{}.with(" !\"#$%&'()*+,/:;<=>?@[\\]^`{|}");
  std::string out;
  out.reserve(bytes.size() * 3);
  detail::append_percent_encoded(out, bytes, kEncode);
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> output;
  auto decode = [](std::string_view raw) {
    std::string spaced(raw);
    for (char& c : spaced) {
      if (c == '+') c = ' ';
    }
    const std::string bytes = percent_decode(spaced);
    return detail::is_valid_utf8(bytes) ? bytes : detail::to_valid_utf8(bytes);
  };
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view sequence = input.substr(start, end - start);
    if (!sequence.empty()) {
      const std::size_t eq = sequence.find('=');
      if (eq == std::string_view::npos) {
        output.emplace_back(decode(sequence), std::string());
      } else {
        output.emplace_back(decode(sequence.substr(0, eq)), decode(sequence.substr(eq + 1)));
      }
    }
    start = end + 1;
  }
  return output;
}

}  // namespace url
