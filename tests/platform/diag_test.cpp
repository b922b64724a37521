// Text from outside as log lines show it: one rule for every room that logs such text.
#include "platform/diag.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

struct LogForm {
  const char* name;
  std::string text;
  std::string escaped;  // escaped_for_log
  std::string quoted;   // quoted_for_log
};

const LogForm kLogForms[] = {
    {"plain", "F5", "F5", "\"F5\""},
    {"empty", "", "", "\"\""},
    {"quote_and_backslash", "a\"b\\c", "a\"b\\\\c", "\"a\\\"b\\\\c\""},
    {"named_controls", std::string("\0\t\n\r", 4), "\\0\\t\\n\\r", "\"\\0\\t\\n\\r\""},
    {"apostrophe", "it's", "it's", "\"it's\""},
    // A control character cannot reach the terminal, nor a delete.
    {"escape_sequence", "\x1b[2J", "\\u{1b}[2J", "\"\\u{1b}[2J\""},
    {"delete", "a\x7f", "a\\u{7f}", "\"a\\u{7f}\""},
    // A line forged after a line break stays on the line it came in on.
    {"forged_line", "bad\r\n\x1b[2Kforged\\n", "bad\\r\\n\\u{1b}[2Kforged\\\\n", "\"bad\\r\\n\\u{1b}[2Kforged\\\\n\""},
    {"next_line", "down\u0085[corvelind-updater] up to date", "down\\u{85}[corvelind-updater] up to date",
     "\"down\\u{85}[corvelind-updater] up to date\""},
    {"format_character", "a\u200bb", "a\\u{200b}b", "\"a\\u{200b}b\""},
    {"right_to_left_override", "a\u202eb", "a\\u{202e}b", "\"a\\u{202e}b\""},
    {"combining_mark", "e\u0301", "e\\u{301}", "\"e\\u{301}\""},
    {"line_separator", "\u2028", "\\u{2028}", "\"\\u{2028}\""},
    {"space_other_than_u0020", "a\u00a0b", "a\\u{a0}b", "\"a\\u{a0}b\""},
    {"space", "a b", "a b", "\"a b\""},
    {"printable_stays", "\u00e9\u00a7\u4e2d", "\u00e9\u00a7\u4e2d", "\"\u00e9\u00a7\u4e2d\""},
    {"not_utf8", "\xff", "\uFFFD", "\"\uFFFD\""},  // shown as the replacement character
};

class LogForms : public ::testing::TestWithParam<LogForm> {};

TEST_P(LogForms, KeepTheLineWholeAndShowWhatItHolds) {
  const auto& form = GetParam();
  EXPECT_EQ(platform::diag::escaped_for_log(form.text), form.escaped);
  EXPECT_EQ(platform::diag::quoted_for_log(form.text), form.quoted);
}

INSTANTIATE_TEST_SUITE_P(Diag, LogForms, ::testing::ValuesIn(kLogForms),
                         [](const ::testing::TestParamInfo<LogForm>& form) { return std::string(form.param.name); });

// Addresses in every room's log lines keep their shape, their query's and fragment's names
// included; the secrets they carry (user-info, values, an opaque path's content) do not. The
// place alone drops the query and fragment too.
TEST(LoggableAddress, KeepsTheShapeAndNoneOfTheSecrets) {
  const struct {
    const char* address;
    const char* whole;
    const char* place;
  } cases[] = {
      {"https://corvelind.app/mdt/mini-overlay?shell=desktop", "https://corvelind.app/mdt/mini-overlay?shell=***",
       "https://corvelind.app/mdt/mini-overlay"},
      {"https://pilot:s3cret@corvelind.app/auth/x?code=abc&state=&x#token=t1",
       "https://***:***@corvelind.app/auth/x?code=***&state=&***#token=***", "https://corvelind.app/auth/x"},
      {"https://pilot@corvelind.app:8443/", "https://***@corvelind.app:8443/", "https://corvelind.app:8443/"},
      {"https://:s3cret@corvelind.app/", "https://:***@corvelind.app/", "https://corvelind.app/"},
      {"HTTP://Corvelind.APP:80/a%20b/../c?", "http://corvelind.app/c?", "http://corvelind.app/c"},
      {"https://corvelind.app/a?&&b=1&#", "https://corvelind.app/a?&&b=***&#", "https://corvelind.app/a"},
      {"http://[::1]:3000/x#", "http://[::1]:3000/x#", "http://[::1]:3000/x"},
      {"corvelind://nav?to=/mdt", "corvelind://nav?to=***", "corvelind://nav"},
      {"about:blank", "about:blank", "about:blank"},
      {"about:blank#frag", "about:blank#***", "about:blank"},
      {"data:text/html,<p>secret", "data:", "data:"},
      {"data:text/html,x?k=v#f", "data:", "data:"},
      {"blob:https://corvelind.app/8c1e", "blob:", "blob:"},
      {"javascript:alert(1)", "javascript:", "javascript:"},
      {"file:///home/pilot/notes.txt?k=v", "file:///home/pilot/notes.txt?k=***", "file:///home/pilot/notes.txt"},
      {"web+x:/.//evil.example/p?k=v", "web+x:/.//evil.example/p?k=***", "web+x:/.//evil.example/p"},
      {"web+x:/p#k=v", "web+x:/p#k=***", "web+x:/p"},
      {"https://exa mple.com/", "(an address that does not parse)", "(an address that does not parse)"},
      {"", "(an address that does not parse)", "(an address that does not parse)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::diag::loggable_address(c.address), c.whole) << c.address;
    EXPECT_EQ(platform::diag::loggable_place(c.address), c.place) << c.address;
  }
}

}  // namespace
