// percent_encode_component, percent_decode, application/x-www-form-urlencoded parsing and
// the ASCII case fold.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "url/text.h"
#include "url/url.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

TEST(PercentEncodeComponent, EveryByteValue) {
  for (int b = 0; b < 256; ++b) {
    const std::string in(1, static_cast<char>(b));
    const bool kept = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                      b == '-' || b == '_' || b == '.' || b == '~';
    char expected[4];
    std::snprintf(expected, sizeof expected, "%%%02X", b);
    EXPECT_EQ(url::percent_encode_component(in), kept ? in : std::string(expected)) << "byte " << b;
  }
}

TEST(PercentEncodeComponent, Strings) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"%", "%25"},
      {"%41", "%2541"},  // already-encoded text is encoded again
      {"a b+c", "a%20b%2Bc"},
      {"/mdt?x=1&y=2#f", "%2Fmdt%3Fx%3D1%26y%3D2%23f"},
      {"é", "%C3%A9"},
      {"😀", "%F0%9F%98%80"},
      {std::string("\xFF\x00\x80", 3), "%FF%00%80"},  // bytes, not code points
      {"!*'()", "%21%2A%27%28%29"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(url::percent_encode_component(in), out) << in;
}

TEST(PercentDecode, LeavesBrokenSequences) {
  const std::pair<std::string, std::string> cases[] = {
      {"%25%s%1G", "%%s%1G"}, {"%41%42%43", "ABC"}, {"%c3%A9", "é"}, {"%", "%"},
      {"%4", "%4"},           {"a%", "a%"},         {"%%41", "%A"},  {"%00", std::string(1, '\0')},
      {"%FF", "\xFF"},        {"+", "+"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(url::percent_decode(in), out) << in;
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(url::percent_decode(url::percent_encode_component(byte)), byte);
  }
}

TEST(FormUrlencoded, SplitsAndDecodes) {
  const std::pair<std::string, Pairs> cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"&&a&&", {{"a", ""}}},
      {"=x", {{"", "x"}}},
      {"x=", {{"x", ""}}},
      {"=", {{"", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"+a+=%2B+", {{" a ", "+ "}}},
      {"%zz=%", {{"%zz", "%"}}},
      {"q=%26&r=%3D", {{"q", "&"}, {"r", "="}}},
      {"return=/mdt&shell=desktop", {{"return", "/mdt"}, {"shell", "desktop"}}},
      {"caf%C3%A9=%F0%9F%98%80", {{"café", "😀"}}},
      {"a;b=c", {{"a;b", "c"}}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(url::parse_form_urlencoded(in), out) << in;
}

TEST(FormUrlencoded, InvalidUtf8BecomesReplacementCharacters) {
  const std::string& R = kReplacement;
  const std::pair<std::string, Pairs> cases[] = {
      {"%FF=%C3", {{R, R}}},
      {"a=%E2%82", {{"a", R}}},                    // truncated sequence: one U+FFFD
      {"a=%C0%AF", {{"a", R + R}}},                // overlong: each byte
      {"a=%ED%A0%80", {{"a", R + R + R}}},         // encoded surrogate
      {"a=%F4%90%80%80", {{"a", R + R + R + R}}},  // above U+10FFFF
      {"a=%E2%82x", {{"a", R + "x"}}},             // the breaking byte is kept
      {"a=\xFF&b", {{"a", R}, {"b", ""}}},         // raw bytes, too
      {"%EF%BB%BFa=1",
       {{"\xEF\xBB\xBF"
         "a",
         "1"}}},  // a BOM is data
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(url::parse_form_urlencoded(in), out) << in;
}

TEST(FormUrlencoded, ParsesAQuery) {
  const auto u =
      url::parse_opt("https://corvelind.app/select-department?return=/mdt&shell=desktop");
  ASSERT_TRUE(u.has_value());
  ASSERT_TRUE(u->query().has_value());
  EXPECT_EQ(url::parse_form_urlencoded(*u->query()),
            (Pairs{{"return", "/mdt"}, {"shell", "desktop"}}));
}

TEST(AsciiLowercase, FoldsOnlyAsciiLetters) {
  const std::pair<std::string, std::string> cases[] = {
      {"CorVelind://AUTH?Code=X", "corvelind://auth?code=x"},
      {"@[`{", "@[`{"},                          // the neighbours of A-Z and a-z
      {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},  // "ÉTÉ": the UTF-8 bytes stay as they are
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(url::ascii_lowercase(in), out) << in;
}

}  // namespace
