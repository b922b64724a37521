// The pathname, search, query and fragment setters: the component changes, and every
// other component stays byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "url/url.h"

namespace {

constexpr const char* kAddress = "https://user:pw@corvelind.app:8443/old?x=1#frag";

url::Url must_parse(const std::string& input) {
  auto parsed = url::parse_opt(input);
  EXPECT_TRUE(parsed.has_value()) << input;
  return parsed.value_or(url::Url{});
}

// What the pathname setter must leave alone.
void expect_same_except_path(const url::Url& before, const url::Url& after) {
  EXPECT_EQ(after.scheme(), before.scheme());
  EXPECT_EQ(after.username(), before.username());
  EXPECT_EQ(after.password(), before.password());
  EXPECT_EQ(after.host(), before.host());
  EXPECT_EQ(after.port(), before.port());
  EXPECT_EQ(after.query(), before.query());
  EXPECT_EQ(after.fragment(), before.fragment());
}

// What the search setter must leave alone.
void expect_same_except_query(const url::Url& before, const url::Url& after) {
  EXPECT_EQ(after.scheme(), before.scheme());
  EXPECT_EQ(after.username(), before.username());
  EXPECT_EQ(after.password(), before.password());
  EXPECT_EQ(after.host(), before.host());
  EXPECT_EQ(after.port(), before.port());
  EXPECT_EQ(after.path(), before.path());
  EXPECT_EQ(after.fragment(), before.fragment());
}

struct SetterCase {
  const char* address;
  const char* value;
  const char* href;
};

TEST(SetPathname, ReplacesOnlyThePath) {
  const SetterCase cases[] = {
      {kAddress, "/new/path", "https://user:pw@corvelind.app:8443/new/path?x=1#frag"},
      {kAddress, "new", "https://user:pw@corvelind.app:8443/new?x=1#frag"},
      // "?" and "#" are data here, not delimiters.
      {kAddress, "/a?b#c", "https://user:pw@corvelind.app:8443/a%3Fb%23c?x=1#frag"},
      {kAddress, "/a b/../c/./d", "https://user:pw@corvelind.app:8443/c/d?x=1#frag"},
      {kAddress, "\\win\\dows", "https://user:pw@corvelind.app:8443/win/dows?x=1#frag"},
      {kAddress, "", "https://user:pw@corvelind.app:8443/?x=1#frag"},
      {kAddress, "/%2e%2E/é", "https://user:pw@corvelind.app:8443/%C3%A9?x=1#frag"},
      {kAddress, "/a\tb\nc\r", "https://user:pw@corvelind.app:8443/abc?x=1#frag"},
      // Non-special: a backslash is not a separator.
      {"sc://h/old?q#f", "\\x/y", "sc://h/\\x/y?q#f"},
      {"sc://h/old?q#f", "", "sc://h?q#f"},
      // No host: an empty path keeps one segment, and "//" needs the "/." guard.
      {"sc:/old?q#f", "", "sc:/?q#f"},
      {"sc:/old?q#f", "//not-a-host", "sc:/.//not-a-host?q#f"},
      {"file:///C:/old?q", "/C|/../x", "file:///C:/x?q"},
  };
  for (const auto& c : cases) {
    url::Url u = must_parse(c.address);
    const url::Url before = u;
    u.set_pathname(c.value);
    EXPECT_EQ(u.href(), c.href) << c.address << " <- \"" << c.value << "\"";
    expect_same_except_path(before, u);
    // The result reads back as itself.
    EXPECT_EQ(must_parse(u.href()).href(), u.href());
  }
}

TEST(SetPathname, IgnoredForOpaquePaths) {
  for (const char* address : {"corvelind:auth?token=abc#x", "about:blank", "mailto:a@b.c"}) {
    url::Url u = must_parse(address);
    const url::Url before = u;
    u.set_pathname("/elsewhere");
    EXPECT_EQ(u, before) << address;
  }
}

TEST(SetSearch, ReplacesOnlyTheQuery) {
  const SetterCase cases[] = {
      {kAddress, "?y=2", "https://user:pw@corvelind.app:8443/old?y=2#frag"},
      {kAddress, "y=2", "https://user:pw@corvelind.app:8443/old?y=2#frag"},
      // Only one leading "?" is dropped.
      {kAddress, "??y", "https://user:pw@corvelind.app:8443/old??y#frag"},
      {kAddress, "?", "https://user:pw@corvelind.app:8443/old?#frag"},
      {kAddress, "", "https://user:pw@corvelind.app:8443/old#frag"},
      // "#" is data; a special URL encodes "'" too.
      {kAddress, "a b#c'<>\"", "https://user:pw@corvelind.app:8443/old?a%20b%23c%27%3C%3E%22#frag"},
      {"sc://h/p#f", "a b#c'", "sc://h/p?a%20b%23c'#f"},
      {kAddress, "q=é&r=\x7F", "https://user:pw@corvelind.app:8443/old?q=%C3%A9&r=%7F#frag"},
      {kAddress, "a\t=\n1", "https://user:pw@corvelind.app:8443/old?a=1#frag"},
      {"corvelind:auth?token=abc#x", "token=def", "corvelind:auth?token=def#x"},
  };
  for (const auto& c : cases) {
    url::Url u = must_parse(c.address);
    const url::Url before = u;
    u.set_search(c.value);
    EXPECT_EQ(u.href(), c.href) << c.address << " <- \"" << c.value << "\"";
    expect_same_except_query(before, u);
    EXPECT_EQ(must_parse(u.href()).href(), u.href());
  }
}

TEST(SetSearch, EmptyAndBareQuestionMarkDiffer) {
  url::Url u = must_parse(kAddress);
  u.set_search("");
  EXPECT_FALSE(u.query().has_value());
  u.set_search("?");
  ASSERT_TRUE(u.query().has_value());
  EXPECT_EQ(*u.query(), "");
  EXPECT_EQ(u.search(), "");  // the getter cannot tell them apart; href can
}

TEST(SetQuery, TakesTheValueAsIs) {
  url::Url u = must_parse(kAddress);
  u.set_query("?kept");  // no leading "?" is dropped here
  EXPECT_EQ(u.href(), "https://user:pw@corvelind.app:8443/old??kept#frag");
  u.set_query("");
  EXPECT_EQ(u.href(), "https://user:pw@corvelind.app:8443/old?#frag");
  u.set_query(std::nullopt);
  EXPECT_EQ(u.href(), "https://user:pw@corvelind.app:8443/old#frag");
}

TEST(SetFragment, ReplacesOnlyTheFragment) {
  url::Url u = must_parse(kAddress);
  u.set_fragment("a b`#<>\"{}");
  EXPECT_EQ(u.fragment(), "a%20b%60#%3C%3E%22{}");
  EXPECT_EQ(u.href(), "https://user:pw@corvelind.app:8443/old?x=1#a%20b%60#%3C%3E%22{}");
  u.set_fragment("");
  EXPECT_EQ(u.href(), "https://user:pw@corvelind.app:8443/old?x=1#");
  EXPECT_EQ(u.hash(), "");
  u.set_fragment(std::nullopt);
  EXPECT_EQ(u.href(), "https://user:pw@corvelind.app:8443/old?x=1");
  EXPECT_EQ(u.username(), "user");
  EXPECT_EQ(u.password(), "pw");
  EXPECT_EQ(u.port(), std::optional<std::uint16_t>(8443));
}

TEST(SetCredentials, ReplaceOnlyTheUserInfo) {
  struct Case {
    const char* address;
    const char* user;
    const char* password;
    const char* href;
  };
  const Case cases[] = {
      {kAddress, "", "", "https://corvelind.app:8443/old?x=1#frag"},
      {kAddress, "", "pw", "https://:pw@corvelind.app:8443/old?x=1#frag"},
      {kAddress, "user", "", "https://user@corvelind.app:8443/old?x=1#frag"},
      // What would end the user-info or the host is encoded; so is what is not UTF-8.
      {kAddress, "a@b:c/d", "e@f\\g", "https://a%40b%3Ac%2Fd:e%40f%5Cg@corvelind.app:8443/old?x=1#frag"},
      {kAddress, "\xFF", "\t", "https://%EF%BF%BD:%09@corvelind.app:8443/old?x=1#frag"},
      {"sc://h/p", "u", "p", "sc://u:p@h/p"},
      // No host, or file:, can have credentials: nothing changes.
      {"file://host/p", "u", "p", "file://host/p"},
      {"sc:/p", "u", "p", "sc:/p"},
      {"mailto:a@b.c", "u", "p", "mailto:a@b.c"},
  };
  for (const auto& c : cases) {
    url::Url u = must_parse(c.address);
    const url::Url before = u;
    u.set_username(c.user);
    u.set_password(c.password);
    EXPECT_EQ(u.href(), c.href) << c.address << " <- \"" << c.user << "\", \"" << c.password << "\"";
    EXPECT_EQ(u.host(), before.host());
    EXPECT_EQ(u.path(), before.path());
    EXPECT_EQ(must_parse(u.href()).href(), u.href());
  }
}

TEST(Setters, ChainedChangesKeepCredentialsAndFragment) {
  url::Url u = must_parse(kAddress);
  u.set_pathname("/select-department");
  u.set_search("return=/mdt&shell=desktop");
  EXPECT_EQ(u.href(),
            "https://user:pw@corvelind.app:8443/select-department?return=/mdt&shell=desktop#frag");
  EXPECT_EQ(u.origin(), "https://corvelind.app:8443");
}

TEST(Setters, AcceptInvalidUtf8) {
  url::Url u = must_parse(kAddress);
  u.set_pathname("/\xFF");
  u.set_search("\xC3");
  u.set_fragment("\xE2\x82");
  EXPECT_EQ(u.href(), "https://user:pw@corvelind.app:8443/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
}

}  // namespace
