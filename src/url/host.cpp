// Host parsing and serialization: domains (through IDNA), IPv4, IPv6 and opaque hosts.
#include <idn2.h>

#include <cstdlib>
#include <memory>

#include "url/url_internal.h"

namespace url {

bool operator==(const HostNone&, const HostNone&) { return true; }
bool operator==(const HostEmpty&, const HostEmpty&) { return true; }
bool operator==(const HostDomain& a, const HostDomain& b) { return a.ascii == b.ascii; }
bool operator==(const HostIpv4& a, const HostIpv4& b) { return a.address == b.address; }
bool operator==(const HostIpv6& a, const HostIpv6& b) { return a.pieces == b.pieces; }
bool operator==(const HostOpaque& a, const HostOpaque& b) { return a.text == b.text; }

namespace {

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  out.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& groups) {
  // The first longest run of two or more zero groups is compressed.
  int compress = -1;
  int longest = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > longest) {
      longest = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      out += i == 0 ? "::" : ":";
      i += longest - 1;
      continue;
    }
    const std::uint16_t group = groups[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (group >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

}  // namespace

std::string host_to_string(const Host& host) {
  struct Visitor {
    std::string operator()(const HostNone&) const { return {}; }
    std::string operator()(const HostEmpty&) const { return {}; }
    std::string operator()(const HostDomain& h) const { return h.ascii; }
    std::string operator()(const HostIpv4& h) const { return serialize_ipv4(h.address); }
    std::string operator()(const HostIpv6& h) const { return serialize_ipv6(h.pieces); }
    std::string operator()(const HostOpaque& h) const { return h.text; }
  };
  return std::visit(Visitor{}, host);
}

namespace detail {

namespace {

constexpr std::array<bool, 256> make_forbidden(bool domain) {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) table[c] = true;
  if (domain) {
    for (int c = 0; c <= 0x1F; ++c) table[c] = true;
    table['%'] = true;
    table[0x7F] = true;
  }
  return table;
}
constexpr std::array<bool, 256> kForbiddenHost = make_forbidden(false);
constexpr std::array<bool, 256> kForbiddenDomain = make_forbidden(true);

constexpr std::uint8_t kForbidden = 1;
constexpr std::uint8_t kNeedsDecoding = 2;  // "%" or a byte of a multi-byte sequence
constexpr std::array<std::uint8_t, 256> kDomainByteFlags = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = static_cast<std::uint8_t>((kForbiddenDomain[c] ? kForbidden : 0) |
                                         ((c == '%' || c >= 0x80) ? kNeedsDecoding : 0));
  }
  return table;
}();
constexpr std::array<char, 256> kAsciiLower = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = static_cast<char>((c >= 'A' && c <= 'Z') ? c | 0x20 : c);
  }
  return table;
}();

bool is_forbidden_host_byte(unsigned char c) { return kForbiddenHost[c]; }
bool is_forbidden_domain_byte(unsigned char c) { return kForbiddenDomain[c]; }

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// RFC 3492 decoding of the part after "xn--" (already lower-cased).
bool punycode_decode(std::string_view input, std::u32string& out) {
  constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
  constexpr std::uint32_t kMax = 0x7FFFFFFF;
  out.clear();
  std::size_t start = 0;
  const std::size_t delimiter = input.rfind('-');
  if (delimiter != std::string_view::npos) {
    for (std::size_t i = 0; i < delimiter; ++i) {
      const auto c = static_cast<unsigned char>(input[i]);
      if (c >= 0x80) return false;
      out.push_back(c);
    }
    start = delimiter + 1;
  }
  auto adapt = [&](std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
  };
  std::uint32_t n = 0x80, i = 0, bias = 72;
  std::size_t pos = start;
  while (pos < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (pos >= input.size()) return false;
      const char c = input[pos++];
      std::uint32_t digit;
      if (c >= 'a' && c <= 'z') {
        digit = static_cast<std::uint32_t>(c - 'a');
      } else if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0') + 26;
      } else {
        return false;
      }
      if (digit > (kMax - i) / w) return false;
      i += digit * w;
      const std::uint32_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
      if (digit < t) break;
      if (w > kMax / (kBase - t)) return false;
      w *= kBase - t;
    }
    const auto points = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(i - old_i, points, old_i == 0);
    if (i / points > kMax - n) return false;
    n += i / points;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || n < 0x80) return false;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// UTS #46 mapping and label checks for one non-ASCII label. The flags ask for
// non-transitional processing; the A-label round trip is left to validate_a_label.
bool idna_lookup(const std::string& label, int extra_flags, std::string& out) {
  uint8_t* raw = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()), &raw,
                                IDN2_NONTRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP | extra_flags);
  const std::unique_ptr<uint8_t, FreeDeleter> owned(raw);
  if (rc != IDN2_OK || raw == nullptr) return false;
  out.assign(reinterpret_cast<const char*>(raw));
  return true;
}

// A label that starts with "xn--" must decode to a label that is already valid: no
// mapped or disallowed code points, NFC, not itself "xn--". Writes the canonical form.
bool validate_a_label(std::string_view label, std::string& out) {
  std::u32string decoded;
  if (!punycode_decode(label.substr(4), decoded)) return false;
  bool any_non_ascii = false;
  for (char32_t cp : decoded) {
    if (cp == '.') return false;
    if (cp >= 0x80) any_non_ascii = true;
  }
  if (!any_non_ascii) return false;
  if (decoded.size() >= 4 && decoded[0] == 'x' && decoded[1] == 'n' && decoded[2] == '-' &&
      decoded[3] == '-') {
    return false;
  }
  std::string utf8;
  for (char32_t cp : decoded) append_utf8(utf8, cp);
  std::string encoded;
  if (!idna_lookup(utf8, 0, encoded)) return false;
  // Any mapping would show up as a different label after decoding again.
  std::u32string again;
  if (!starts_with_xn(encoded) || !punycode_decode(std::string_view(encoded).substr(4), again) ||
      again != decoded) {
    return false;
  }
  out = std::move(encoded);
  return true;
}

// Checks every "xn--" label of an ASCII, lower-case domain and rewrites it canonically.
bool validate_a_labels(std::string& domain) {
  if (domain.find("xn--") == std::string::npos) return true;
  std::string result;
  result.reserve(domain.size());
  std::size_t start = 0;
  while (true) {
    std::size_t end = domain.find('.', start);
    if (end == std::string::npos) end = domain.size();
    const std::string_view label = std::string_view(domain).substr(start, end - start);
    if (starts_with_xn(label)) {
      std::string canonical;
      if (!validate_a_label(label, canonical)) return false;
      result += canonical;
    } else {
      result += label;
    }
    if (end == domain.size()) break;
    result += '.';
    start = end + 1;
  }
  domain = std::move(result);
  return true;
}

// Length of the label separator at s[i] ("." or one of its ideographic and
// full-width forms), or 0.
std::size_t separator_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  if (s[i] == '.') return 1;
  if (i + 2 < s.size()) {
    if (b(i) == 0xE3 && b(i + 1) == 0x80 && b(i + 2) == 0x82) return 3;  // U+3002
    if (b(i) == 0xEF && b(i + 1) == 0xBC && b(i + 2) == 0x8E) return 3;  // U+FF0E
    if (b(i) == 0xEF && b(i + 1) == 0xBD && b(i + 2) == 0xA1) return 3;  // U+FF61
  }
  return 0;
}

bool ends_in_number(std::string_view input) {
  if (!input.empty() && input.back() == '.') {
    input.remove_suffix(1);
    if (input.empty()) return false;
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  if (all_digits) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2)) {
      if (!is_ascii_hex(c)) return false;
    }
    return true;
  }
  return false;
}

// Values above 2^32 are clamped; they fail every range check anyway.
bool parse_ipv4_number(std::string_view input, std::uint64_t& value) {
  if (input.empty()) return false;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  value = 0;
  for (char c : input) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      digit = static_cast<unsigned>((c | 0x20) - 'a') + 10;
    } else {
      return false;
    }
    if (digit >= radix) return false;
    value = value * radix + digit;
    if (value > (std::uint64_t{1} << 32)) value = std::uint64_t{1} << 33;
  }
  return true;
}

bool parse_ipv4(std::string_view input, std::uint32_t& address) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t end = input.find('.', start);
    if (end == std::string_view::npos) end = input.size();
    if (count == 4) return false;
    if (!parse_ipv4_number(input.substr(start, end - start), numbers[count])) return false;
    ++count;
    if (end == input.size()) break;
    start = end + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return false;
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  address = static_cast<std::uint32_t>(ipv4);
  return true;
}

bool parse_ipv6(std::string_view input, std::array<std::uint16_t, 8>& address) {
  address.fill(0);
  int index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    compress = ++index;
  }
  while (at(p) != -1) {
    if (index == 8) return false;
    if (at(p) == ':') {
      if (compress != -1) return false;
      ++p;
      compress = ++index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex(at(p))) {
      const int c = at(p) | 0x20;
      value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return false;
      p -= static_cast<std::size_t>(length);
      if (index > 6) return false;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int octet = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (!is_ascii_digit(at(p))) return false;
        while (is_ascii_digit(at(p))) {
          const int number = at(p) - '0';
          if (octet == -1) {
            octet = number;
          } else if (octet == 0) {
            return false;
          } else {
            octet = octet * 10 + number;
          }
          if (octet > 255) return false;
          ++p;
        }
        address[index] = static_cast<std::uint16_t>(address[index] * 0x100 + octet);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++index;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[index] = static_cast<std::uint16_t>(value);
    ++index;
  }
  if (compress != -1) {
    int swaps = index - compress;
    index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(address[index], address[compress + swaps - 1]);
      --index;
      --swaps;
    }
  } else if (index != 8) {
    return false;
  }
  return true;
}

}  // namespace

bool domain_to_ascii(std::string_view domain, std::string& out) {
  out.clear();
  if (is_ascii(domain)) {
    out.assign(domain);
    for (char& c : out) c = ascii_lower(c);
    return validate_a_labels(out);
  }
  if (!is_valid_utf8(domain)) return false;
  // Map label by label: ASCII labels only need lower-casing, the rest go through libidn2.
  out.reserve(domain.size() + 8);
  std::size_t start = 0;
  std::size_t i = 0;
  std::string label;
  std::string mapped;
  while (true) {
    const std::size_t sep = i < domain.size() ? separator_length(domain, i) : 0;
    if (i < domain.size() && sep == 0) {
      ++i;
      continue;
    }
    label.assign(domain.substr(start, i - start));
    if (is_ascii(label)) {
      for (char& c : label) c = ascii_lower(c);
      out += label;
    } else {
      if (!idna_lookup(label, IDN2_NFC_INPUT, mapped)) return false;
      out += mapped;
    }
    if (i >= domain.size()) break;
    out += '.';
    i += sep;
    start = i;
  }
  // Labels that mapped to "xn--" forms are held to the same checks as typed ones.
  return validate_a_labels(out);
}

bool parse_host(std::string_view input, bool is_opaque, Host& out, const char*& reason) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') {
      reason = "unclosed IPv6 address";
      return false;
    }
    HostIpv6 v6;
    if (!parse_ipv6(input.substr(1, input.size() - 2), v6.pieces)) {
      reason = "invalid IPv6 address";
      return false;
    }
    out = v6;
    return true;
  }
  if (is_opaque) {
    for (char c : input) {
      if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
        reason = "forbidden code point in host";
        return false;
      }
    }
    if (input.empty()) {
      out = HostEmpty{};
      return true;
    }
    HostOpaque opaque;
    append_percent_encoded(opaque.text, input, kC0ControlSet);
    out = std::move(opaque);
    return true;
  }
  // Most hosts are ASCII without "%": lower-case and check them in one branch-free pass.
  std::string ascii(input.size(), '\0');
  std::uint8_t flags = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    flags |= kDomainByteFlags[c];
    ascii[i] = kAsciiLower[c];
  }
  const bool plain = (flags & kNeedsDecoding) == 0;
  bool forbidden = (flags & kForbidden) != 0;
  if (plain) {
    // Canonical "xn--" labels keep the input's ASCII, so the check above still holds.
    if (!validate_a_labels(ascii)) {
      reason = "invalid domain";
      return false;
    }
  } else {
    const std::string decoded = percent_decode(input);
    // Mapping keeps ASCII as it is, so a forbidden byte fails now; libidn2 would stop
    // reading a label at a NUL and let the rest through.
    for (char c : decoded) {
      if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
        reason = "forbidden code point in domain";
        return false;
      }
    }
    if (!domain_to_ascii(decoded, ascii)) {
      reason = "invalid domain";
      return false;
    }
    forbidden = false;  // the raw "%" counted above; what matters now is the result
    for (char c : ascii) {
      forbidden = forbidden || is_forbidden_domain_byte(static_cast<unsigned char>(c));
    }
  }
  if (ascii.empty()) {
    reason = "empty host";
    return false;
  }
  if (forbidden) {
    reason = "forbidden code point in domain";
    return false;
  }
  if (ends_in_number(ascii)) {
    HostIpv4 v4;
    if (!parse_ipv4(ascii, v4.address)) {
      reason = "invalid IPv4 address";
      return false;
    }
    out = v4;
    return true;
  }
  out = HostDomain{std::move(ascii)};
  return true;
}

}  // namespace detail

}  // namespace url
