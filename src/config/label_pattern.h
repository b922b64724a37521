// Shell-style wildcard patterns on window and web-view labels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace config {

// `*` any run, `?` one character, `[...]` / `[!...]` classes with ranges; the rest is
// literal, case-sensitive, over the whole label. A byte that is not valid UTF-8 stands
// for itself, so no label is beyond matching.
class LabelPattern {
 public:
  const std::string& text() const { return text_; }
  bool matches(std::string_view label) const;

  friend platform::Result<LabelPattern> compile_label_pattern(std::string_view text);

 private:
  struct Token {
    enum Kind { Char, AnyOne, AnyRun, Class } kind = Char;
    std::uint32_t ch = 0;
    bool negated = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  };
  std::string text_;
  std::vector<Token> tokens_;
};

// The pattern, or the reason it does not compile.
platform::Result<LabelPattern> compile_label_pattern(std::string_view text);

}  // namespace config
