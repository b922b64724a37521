#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/label_pattern.h"
#include "config/url_pattern.h"

namespace {

struct MatchCase {
  std::string pattern;
  std::string input;
  bool matches;
};

config::LabelPattern label_pattern(const std::string& text) {
  auto r = config::compile_label_pattern(text);
  EXPECT_TRUE(r.ok()) << text;
  return std::move(r).value();
}

config::UrlPattern url_pattern(const std::string& text) {
  auto r = config::compile_url_pattern(text);
  if (!r) ADD_FAILURE() << text << ": " << r.error().display();
  return std::move(r).value();
}

TEST(ConfigPatterns, LabelPatternsAreShellWildcards) {
  const std::vector<MatchCase> cases = {
      {"main", "main", true},          {"main", "Main", false},       {"main", "mai", false},
      {"ma*", "main", true},           {"ma*", "ma", true},            {"*-hud", "gps-hud", true},
      {"*-hud", "gps-hud-x", false},   {"?ps-hud", "gps-hud", true},   {"?ps-hud", "ps-hud", false},
      {"[gs]ps-hud", "sps-hud", true}, {"[!g]ps-hud", "gps-hud", false}, {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},         {"[]]", "]", true},             {"*a*b*c", "xaybzc", true},
      {"*a*b*c", "xaybz", false},      {"*", "", true},                {"", "", true},
      {"", "a", false},                {"?", "\xc3\xa9", true},        {"??", "\xc3\xa9", false},
      {"?", "\xff", true},             {"\xff", "\xff", true},         {"a**b", "ab", true},
  };
  for (const auto& c : cases) EXPECT_EQ(label_pattern(c.pattern).matches(c.input), c.matches) << c.pattern << " ~ " << c.input;
}

TEST(ConfigPatterns, BrokenLabelPatternsDoNotCompile) {
  for (const char* text : {"[abc", "[", "[!", "[z-a]", "main["})
    EXPECT_FALSE(config::compile_label_pattern(text).ok()) << text;
}

TEST(ConfigPatterns, LabelMatchingStaysQuickOnHugeLabels) {
  const auto p = label_pattern("*a*a*a*a*b");
  const std::string label(200000, 'a');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(p.matches(label));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ConfigPatterns, UrlPatternsCompareParsedParts) {
  const std::vector<MatchCase> cases = {
      {"https://x.test/*", "https://x.test", true},
      {"https://x.test/*", "https://X.Test:443/a?b#c", true},
      {"https://x.test/*", "https://u:p@x.test/", true},
      {"https://x.test/*", "https://x.test:444/", false},
      {"https://x.test/*", "http://x.test/", false},
      {"https://x.test:444/*", "https://x.test:444/", true},
      {"https://x.test:444/*", "https://x.test/", false},
      {"https://x.test:443/*", "https://x.test/", true},
      {"https://x.test/api/*", "https://x.test/api/v1", true},
      {"https://x.test/api/*", "https://x.test/apix", false},
      {"https://x.test/exact", "https://x.test/exact?q", true},
      {"https://x.test/exact", "https://x.test/exact/", false},
      {"https://x.test/", "https://x.test/any/path", true},
      {"https://*.x.test/*", "https://a.x.test/", true},
      {"https://*.x.test/*", "https://x.test/", false},
      {"https://*.x.test/*", "https://ax.test/", false},
      {"https://*.x.test/*", "https://a.x.test.evil/", false},
      {"http://[::1]:*/*", "http://[::1]:5/", true},
      {"http://[::1]:*/*", "http://[::2]:5/", false},
      {"http://127.0.0.1:*/*", "http://2130706433/", true},
      {"https://x.test/*", "not a url", false},
      {"https://x.test/*", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_pattern(c.pattern).matches(c.input), c.matches) << c.pattern << " ~ " << c.input;
}

TEST(ConfigPatterns, BrokenUrlPatternsDoNotCompile) {
  for (const char* text : {"", "corvelind.app", "https://", "https:///*", "https://a*b.test/*", "https://*/*",
                           "https://*.1.2.3.4/*", "https://x.test:abc/*", "https://x.test:70000/*",
                           "https://x.test:/*", "https://x.test/a*b", "https://x.test/*?q", "https://x.test/#f",
                           "foo://x/*", "file:///x", "https://[::1/*", "https://a b/*", "https://u@x.test/*",
                           "1http://x.test/*"})
    EXPECT_FALSE(config::compile_url_pattern(text).ok()) << text;
}

}  // namespace
