// percent_encode_component, percent_decode, application/x-www-form-urlencoded parsing, the
// ASCII case fold and the trim of Unicode white space.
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

struct Trim {
  const char* name;
  std::string in;
  std::string out;
};

TEST(TrimUnicodeWhiteSpace, TrimsWholeSequencesOnlyAndKeepsBrokenOnes) {
  const Trim cases[] = {
      {"ascii", " \t\n\v\f\rword \r\n", "word"},
      {"inner_space_stays", "  two words  ", "two words"},
      {"multi_byte_space", "\xC2\xA0\xE2\x80\x83x\xE3\x80\x80\xE2\x80\xA8", "x"},
      {"nel", "\xC2\x85x\xC2\x85", "x"},
      {"all_space", " \xC2\xA0 ", ""},
      {"empty", "", ""},
      {"not_space_near_space", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B
      // A lead byte whose low bits spell a tab is not a tab, and runs past no end.
      {"lone_lead_after_space", " \xC9", "\xC9"},
      {"lone_lead_before_space", "\xC9 ", "\xC9"},
      {"cut_nbsp_at_the_end", "x \xC2", "x \xC2"},
      {"cut_ideographic_space", "\xE3\x80 x", "\xE3\x80 x"},
      {"continuation_alone", " \x89 ", "\x89"},
      {"overlong_space", "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
      {"space_after_a_stray_lead", "\xC2\xC2\x85", "\xC2"},
      {"four_byte_lead_cut", "\xF0\x9F ", "\xF0\x9F"},
  };
  for (const auto& c : cases) EXPECT_EQ(url::trim_unicode_white_space(c.in), c.out) << c.name;
}

TEST(TrimUnicodeWhiteSpace, AnyBytesGiveAPartOfTheInput) {
  // Every pair of bytes, bare and between white space of one and of three bytes.
  for (const std::string& around : {std::string(), std::string(" "), std::string("\xE3\x80\x80")}) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        const std::string in = around + static_cast<char>(a) + static_cast<char>(b) + around;
        std::string_view out;
        ASSERT_NO_THROW(out = url::trim_unicode_white_space(in)) << a << " " << b;
        ASSERT_GE(out.data(), in.data());
        ASSERT_LE(out.data() + out.size(), in.data() + in.size());
      }
    }
  }
}

}  // namespace
