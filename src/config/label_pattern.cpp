#include "config/label_pattern.h"

#include <cstddef>

namespace config {

namespace {

// Bytes outside valid UTF-8 become values past the last code point, one per byte.
constexpr std::uint32_t kRawByte = 0x110000;

std::vector<std::uint32_t> decode(std::string_view text) {
  std::vector<std::uint32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool valid = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
      out.push_back(kRawByte + b);
      ++i;
    } else {
      out.push_back(cp);
      i += len;
    }
  }
  return out;
}

}  // namespace

platform::Result<LabelPattern> compile_label_pattern(std::string_view text) {
  LabelPattern p;
  p.text_ = std::string(text);
  const std::vector<std::uint32_t> units = decode(text);
  std::size_t i = 0;
  while (i < units.size()) {
    LabelPattern::Token t;
    const std::uint32_t u = units[i];
    if (u == '*') {
      t.kind = LabelPattern::Token::AnyRun;
      ++i;
      // A run of stars means what one star means.
      if (!p.tokens_.empty() && p.tokens_.back().kind == LabelPattern::Token::AnyRun) continue;
    } else if (u == '?') {
      t.kind = LabelPattern::Token::AnyOne;
      ++i;
    } else if (u == '[') {
      t.kind = LabelPattern::Token::Class;
      std::size_t j = i + 1;
      if (j < units.size() && (units[j] == '!' || units[j] == '^')) {
        t.negated = true;
        ++j;
      }
      bool first = true;
      bool closed = false;
      while (j < units.size()) {
        if (units[j] == ']' && !first) {
          closed = true;
          break;
        }
        std::uint32_t lo = units[j];
        std::uint32_t hi = lo;
        if (j + 2 < units.size() && units[j + 1] == '-' && units[j + 2] != ']') {
          hi = units[j + 2];
          if (hi < lo) return platform::Error{platform::ErrorKind::InvalidArgument, "invalid range in character class of label pattern `" + p.text_ + "`"};
          j += 2;
        }
        t.ranges.emplace_back(lo, hi);
        first = false;
        ++j;
      }
      if (!closed) return platform::Error{platform::ErrorKind::InvalidArgument, "unclosed character class in label pattern `" + p.text_ + "`"};
      i = j + 1;
    } else {
      t.ch = u;
      ++i;
    }
    p.tokens_.push_back(std::move(t));
  }
  return p;
}

bool LabelPattern::matches(std::string_view label) const {
  const std::vector<std::uint32_t> s = decode(label);
  auto one = [](const Token& t, std::uint32_t c) {
    switch (t.kind) {
      case Token::Char: return t.ch == c;
      case Token::AnyOne: return true;
      case Token::Class: {
        bool in = false;
        for (const auto& [lo, hi] : t.ranges) in = in || (c >= lo && c <= hi);
        return in != t.negated;
      }
      case Token::AnyRun: break;
    }
    return false;
  };
  // Greedy match with one backtrack point: linear in practice, never recursive.
  std::size_t pi = 0, si = 0;
  std::size_t star = tokens_.size(), resume = 0;
  while (si < s.size()) {
    if (pi < tokens_.size() && tokens_[pi].kind == Token::AnyRun) {
      star = pi++;
      resume = si;
    } else if (pi < tokens_.size() && one(tokens_[pi], s[si])) {
      ++pi;
      ++si;
    } else if (star != tokens_.size()) {
      pi = star + 1;
      si = ++resume;
    } else {
      return false;
    }
  }
  while (pi < tokens_.size() && tokens_[pi].kind == Token::AnyRun) ++pi;
  return pi == tokens_.size();
}

}  // namespace config
