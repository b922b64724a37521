#include "core/deep_links.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/site_origin.h"
#include "fixture.h"
#include "url/url.h"

namespace links_test {
namespace {

const std::string kReturn = "&return=%2Fselect-department%3Freturn%3D%2Fmdt%26shell%3Ddesktop";

std::string consume_url(const std::string& encoded_token) {
  return std::string(kSiteOrigin) + "/api/auth/desktop/consume?token=" + encoded_token + kReturn + "#pane";
}

bool contains(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// No line on standard error may carry a link or its token.
void expect_no_link_logged(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("corvelind://"), std::string::npos) << line;
    EXPECT_EQ(line.find("token"), std::string::npos) << line;
  }
}

struct SignInCase {
  const char* name;
  std::string link;
  std::optional<std::string> encoded_token;  // none: the link is ignored
};

class SignInLinks : public LinksTest, public ::testing::WithParamInterface<SignInCase> {};

TEST_P(SignInLinks, SendTheMainWindowToTheConsumeAddressOrNowhere) {
  const auto& c = GetParam();
  start();
  stand_in_main();
  backend->clear_journal();

  core::maybe_handle_deep_link(handle, c.link);
  backend->settle();

  if (!c.encoded_token) {
    EXPECT_TRUE(navigations->empty()) << navigations->front();
    EXPECT_TRUE(backend->journal().empty());
    return;
  }
  const std::string target = consume_url(*c.encoded_token);
  ASSERT_EQ(*navigations, std::vector<std::string>{target});
  EXPECT_EQ(backend->journal(), (std::vector<std::string>{"load " + target + " main", "unminimize main", "show main",
                                                          "focus main"}));
  // Whatever the token holds, the site sees exactly two pairs, and its own return address.
  auto parsed = url::parse_opt(target);
  ASSERT_TRUE(parsed && parsed->query());
  auto pairs = url::parse_form_urlencoded(*parsed->query());
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, "token");
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"return", "/select-department?return=/mdt&shell=desktop"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignInLinks,
    ::testing::Values(
        SignInCase{"plain", "corvelind://auth?token=abc", "abc"},
        SignInCase{"blanks_around", "  corvelind://auth?token=abc \t", "abc"},
        SignInCase{"unicode_blanks_around", "\u3000corvelind://auth?token=abc\u00A0", "abc"},
        SignInCase{"upper_case_scheme_and_word", "CORVELIND://AUTH?token=abc", "abc"},
        SignInCase{"plus_is_a_space", "corvelind://auth?token=a+b", "a%20b"},
        SignInCase{"encoded_plus_stays", "corvelind://auth?token=a%2Bb", "a%2Bb"},
        SignInCase{"empty_token", "corvelind://auth?token=", ""},
        SignInCase{"first_of_two_tokens", "corvelind://auth?token=first&token=second", "first"},
        SignInCase{"return_pair_of_the_link_is_not_taken", "corvelind://auth?token=a&return=https://evil", "a"},
        SignInCase{"encoded_pair_inside_the_token", "corvelind://auth?token=a%26return%3Dhttps%3A%2F%2Fevil",
                   "a%26return%3Dhttps%3A%2F%2Fevil"},
        SignInCase{"fragment_in_the_token", "corvelind://auth?token=a%23b", "a%23b"},
        SignInCase{"bad_utf8_in_the_token", "corvelind://auth?token=%FF", "%EF%BF%BD"},
        SignInCase{"upper_case_key", "corvelind://auth?TOKEN=abc", std::nullopt},
        SignInCase{"token_only_in_fragment", "corvelind://auth?x=1#token=abc", std::nullopt},
        SignInCase{"slash_before_question_mark", "corvelind://auth/?token=abc", std::nullopt},
        SignInCase{"no_question_mark", "corvelind://auth", std::nullopt},
        SignInCase{"longer_word", "corvelind://authx?token=abc", std::nullopt},
        SignInCase{"other_scheme", "https://auth?token=abc", std::nullopt},
        SignInCase{"program_path", kProgram, std::nullopt},
        SignInCase{"empty", "", std::nullopt},
        SignInCase{"not_utf8", "corvelind://auth?token=a\xFF", std::nullopt},
        SignInCase{"only_bad_bytes", "\xC0\xAF\xFF\xFE", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

struct NavCase {
  const char* name;
  std::string link;
  std::optional<std::string> target;  // none: the link is ignored
};

class NavLinks : public LinksTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(NavLinks, SendTheMainWindowToTheSitePathOrNowhere) {
  const auto& c = GetParam();
  start();
  stand_in_main();
  backend->clear_journal();

  core::maybe_handle_deep_link(handle, c.link);
  backend->settle();

  if (!c.target) {
    EXPECT_TRUE(navigations->empty()) << navigations->front();
    EXPECT_TRUE(backend->journal().empty());
    return;
  }
  ASSERT_EQ(*navigations, std::vector<std::string>{*c.target});
  // Shown and focused, never unminimized.
  EXPECT_EQ(backend->journal(), (std::vector<std::string>{"load " + *c.target + " main", "show main", "focus main"}));
}

const std::string k512 = "/" + std::string(511, 'a');
const std::string k513 = "/" + std::string(512, 'a');
const std::string kSite_ = kSiteOrigin;

INSTANTIATE_TEST_SUITE_P(
    Table, NavLinks,
    ::testing::Values(
        NavCase{"path", "corvelind://nav?to=/mdt", kSite_ + "/mdt#pane"},
        NavCase{"path_and_query", "corvelind://nav?to=/mdt/x?y=1", kSite_ + "/mdt/x?y=1#pane"},
        NavCase{"empty_query", "corvelind://nav?to=/mdt?", kSite_ + "/mdt?#pane"},
        NavCase{"trimmed", "corvelind://nav?to=+%20/mdt%09+", kSite_ + "/mdt#pane"},
        NavCase{"upper_case_word", "Corvelind://NAV?to=/mdt", kSite_ + "/mdt#pane"},
        NavCase{"first_of_two", "corvelind://nav?to=/mdt/a&to=/mdt/b", kSite_ + "/mdt/a#pane"},
        NavCase{"dot_segments_resolved", "corvelind://nav?to=/mdt/../", kSite_ + "/#pane"},
        NavCase{"backslash_stays_in_the_path", "corvelind://nav?to=/\\evil.example/x", kSite_ + "//evil.example/x#pane"},
        NavCase{"encoded_backslash_too", "corvelind://nav?to=/%5Cevil.example/x", kSite_ + "//evil.example/x#pane"},
        NavCase{"hash_is_no_fragment", "corvelind://nav?to=/mdt%23x", kSite_ + "/mdt%23x#pane"},
        NavCase{"blank_is_encoded", "corvelind://nav?to=/mdt%20x", kSite_ + "/mdt%20x#pane"},
        NavCase{"bad_utf8_replaced", "corvelind://nav?to=/mdt%FF", kSite_ + "/mdt%EF%BF%BD#pane"},
        NavCase{"exactly_512_bytes", "corvelind://nav?to=" + k512, kSite_ + k512 + "#pane"},
        NavCase{"513_bytes", "corvelind://nav?to=" + k513, std::nullopt},
        NavCase{"empty_value", "corvelind://nav?to=", std::nullopt},
        NavCase{"only_blanks", "corvelind://nav?to=%20%20", std::nullopt},
        NavCase{"no_leading_slash", "corvelind://nav?to=mdt", std::nullopt},
        NavCase{"two_slashes", "corvelind://nav?to=//evil.example/x", std::nullopt},
        NavCase{"scheme_in_path", "corvelind://nav?to=/x/https://evil.example", std::nullopt},
        NavCase{"scheme_in_query", "corvelind://nav?to=/mdt?next=https://evil.example", std::nullopt},
        NavCase{"line_feed", "corvelind://nav?to=/mdt%0Ax", std::nullopt},
        NavCase{"carriage_return", "corvelind://nav?to=/mdt%0Dx", std::nullopt},
        NavCase{"first_fails_second_never_looked_at", "corvelind://nav?to=//x&to=/mdt", std::nullopt},
        NavCase{"no_to_pair", "corvelind://nav?path=/mdt", std::nullopt},
        NavCase{"slash_before_question_mark", "corvelind://nav/?to=/mdt", std::nullopt},
        NavCase{"not_utf8", "corvelind://nav?to=/mdt\xFF", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LinksTest, NavLinkWithoutMainWindowOpensNothing) {
  start();
  backend->clear_journal();
  core::maybe_handle_deep_link(handle, "corvelind://nav?to=/mdt");
  backend->settle();
  EXPECT_TRUE(backend->journal().empty());
  EXPECT_FALSE(handle.get_webview_window("main"));
}

TEST_F(LinksTest, SignInLinkWithoutMainWindowOpensItThenSignsIn) {
  start();
  core::maybe_handle_deep_link(handle, "corvelind://auth?token=abc");
  backend->settle();

  auto journal = backend->journal();
  auto built = std::find_if(journal.begin(), journal.end(), [](auto& e) { return e.rfind("build main ", 0) == 0; });
  auto signed_in = std::find(journal.begin(), journal.end(), "load " + consume_url("abc") + " main");
  ASSERT_NE(built, journal.end());
  ASSERT_NE(signed_in, journal.end());
  EXPECT_LT(built, signed_in);
}

// The real main window's handler refuses the root and reroutes to the sign-in page.
TEST_F(LinksTest, NavLinksPassTheMainWindowsNavigationHandler) {
  start();
  ASSERT_TRUE(core::open_main_window(handle).ok());
  backend->clear_journal();

  core::maybe_handle_deep_link(handle, "corvelind://nav?to=/%5Cevil.example/x");
  core::maybe_handle_deep_link(handle, "corvelind://nav?to=/mdt/../");
  const std::string reroute = kSite_ + "/auth/discord?from=env#pane";
  EXPECT_TRUE(backend->pump_until([&] { return contains(backend->journal(), "load " + reroute + " main"); }));

  for (const auto& entry : backend->journal_with("load ")) EXPECT_EQ(entry, "load " + reroute + " main");
}

struct PayloadCase {
  const char* name;
  std::string payload;
  std::vector<std::string> targets;
};

class DeepLinkEvents : public LinksTest, public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(DeepLinkEvents, TakeThePayloadOnlyWhenEveryElementIsAnAbsoluteUrl) {
  start();
  stand_in_main();
  core::handle_deep_link_event(handle, GetParam().payload);
  backend->settle();
  EXPECT_EQ(*navigations, GetParam().targets);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeepLinkEvents,
    ::testing::Values(
        PayloadCase{"two_links_in_order", R"(["corvelind://nav?to=/mdt/a","corvelind://nav?to=/mdt/b"])",
                    {kSite_ + "/mdt/a#pane", kSite_ + "/mdt/b#pane"}},
        PayloadCase{"other_urls_pass_but_do_nothing", R"(["https://example.com/","CORVELIND://nav?to=/mdt/a"])",
                    {kSite_ + "/mdt/a#pane"}},
        PayloadCase{"one_text_not_a_url", R"(["corvelind://nav?to=/mdt/a","not a url"])", {}},
        PayloadCase{"one_relative_url", R"(["corvelind://nav?to=/mdt/a","/mdt/b"])", {}},
        PayloadCase{"one_number", R"(["corvelind://nav?to=/mdt/a",7])", {}},
        PayloadCase{"a_string_not_an_array", R"("corvelind://nav?to=/mdt/a")", {}},
        PayloadCase{"an_object", R"({"url":"corvelind://nav?to=/mdt/a"})", {}},
        PayloadCase{"not_json", R"(["corvelind://nav?to=/mdt/a")", {}},
        PayloadCase{"empty_array", "[]", {}},
        PayloadCase{"junk_after_a_nul", std::string(R"(["corvelind://nav?to=/mdt/a"])") + std::string("\0junk", 5), {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LinksTest, DeepLinkServiceEventReachesTheMainWindow) {
  start();
  stand_in_main();
  backend->deliver_deep_link({"corvelind://auth?token=abc"});
  backend->settle();
  EXPECT_EQ(*navigations, std::vector<std::string>{consume_url("abc")});
}

// ---- second launches, through the headless single-instance service ----

TEST_F(LinksTest, SecondLaunchLogsAndBringsTheMainWindowForward) {
  start();
  ASSERT_TRUE(core::open_main_window(handle).ok());
  backend->clear_journal();

  backend->second_launch({kProgram}, "/home/user");
  ASSERT_TRUE(backend->pump_until([&] { return contains(backend->journal(), "focus main"); }));
  backend->settle();

  EXPECT_EQ(stderr_lines(), std::vector<std::string>{"stderr [corvelind-startup] single-instance relaunch"});
  EXPECT_EQ(backend->journal_with("build "), std::vector<std::string>{});
}

TEST_F(LinksTest, SecondLaunchHandsItsLinksOnBeforeFocusing) {
  start();
  ASSERT_TRUE(core::open_main_window(handle).ok());
  backend->clear_journal();

  backend->second_launch({kProgram, "\xFF\xFE", "corvelind://auth?token=secret"}, "/");
  const std::string signed_in = "load " + consume_url("secret") + " main";
  ASSERT_TRUE(backend->pump_until([&] { return contains(backend->journal(), signed_in); }));
  backend->settle();

  auto journal = backend->journal();
  auto at = std::find(journal.begin(), journal.end(), signed_in);
  EXPECT_EQ(std::vector<std::string>(at + 1, journal.end()),
            (std::vector<std::string>{"unminimize main", "show main", "focus main",  // the link's
                                      "unminimize main", "show main", "focus main"}));  // the relaunch's
  expect_no_link_logged(stderr_lines());
}

// Each link takes the main window somewhere: of one launch's, the last that passes its own
// checks is acted on, and no earlier one costs the main thread anything.
TEST_F(LinksTest, SecondLaunchActsOnItsLastLinkThatAsksForSomething) {
  start();
  ASSERT_TRUE(core::open_main_window(handle).ok());
  backend->clear_journal();

  std::vector<std::string> args{kProgram};
  for (int i = 0; i < 30000; ++i) args.push_back("corvelind://auth?token=t" + std::to_string(i));
  for (const char* passed_over : {"corvelind://nav?to=/mdt", "corvelind://auth?token=last"})
    args.push_back(passed_over);
  // Each of these fails its own checks: the link before them is the last that asks for anything.
  for (const char* ignored : {"corvelind://nav?to=//elsewhere", "corvelind://auth?tok=x", "not a link"})
    args.push_back(ignored);
  backend->second_launch(args, "/");
  ASSERT_TRUE(backend->pump_until([&] { return backend->journal_with("focus main").size() >= 2; }));
  backend->settle();

  EXPECT_EQ(backend->journal_with("load "), std::vector<std::string>{"load " + consume_url("last") + " main"});
}

TEST_F(LinksTest, SecondLaunchRecreatesTheMainWindowWhenFocusingFails) {
  start();
  backend->fail_next_builds(platform::Error::other("web view could not be created"));

  backend->second_launch({kProgram}, "/");
  ASSERT_TRUE(backend->pump_until([&] { return contains(backend->journal(), "focus main"); }));
  backend->settle();

  auto lines = stderr_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "stderr [corvelind-startup] single-instance relaunch");
  EXPECT_EQ(lines[1], "stderr [corvelind-startup] single-instance focus failed \u2014 recreating main window");
  EXPECT_EQ(backend->journal_with("build main ").size(), 1u);
  EXPECT_TRUE(handle.get_webview_window("main"));
}

// A second launch that comes while the running instance is still starting: before its
// setup step has fixed the site. Run in a fresh process, where the site is not fixed.
TEST_F(LinksTest, SecondLaunchBeforeTheSiteIsFixedWaitsForIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto fail = [](const char* why) {
          std::fprintf(stderr, "FAILED: %s\n", why);
          std::_Exit(1);
        };
        try {
          start({kProgram}, /*with_site=*/false);
          if (core::site_origin_ready()) fail("the site was fixed already");
          backend->second_launch({kProgram, "corvelind://auth?token=abc"}, "/");
          platform::testing::wait_async_idle();
          if (!contains(backend->journal(), "stderr [corvelind-startup] single-instance relaunch"))
            fail("no relaunch line");
          if (!backend->journal_with("build ").empty()) fail("a window was opened before the site was fixed");
          // The setup step fixes the site and opens the main window; then the loop runs.
          prime_site(handle);
          if (!core::open_main_window(handle).ok()) fail("the setup step could not open the main window");
          backend->settle();
          if (!contains(backend->journal(), "load " + consume_url("abc") + " main")) fail("the link was lost");
          if (backend->journal_with("build main ").size() != 1) fail("more than one main window");
        } catch (const ProcessExit& e) {
          std::fprintf(stderr, "ended with %d\n", e.status);
          std::_Exit(2);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace links_test
