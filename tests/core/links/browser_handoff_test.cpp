#include "core/browser_handoff.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fixture.h"
#include "url/url.h"

namespace links_test {
namespace {

enum class Command { SystemUrl, DiscordLogin };

struct HandoffCase {
  const char* name;
  Command command;
  std::string url;
  std::optional<std::string> error;  // none: the text reaches the opener unchanged
};

// "{parser}" in an expected error stands for the parser's own description of the failure.
constexpr std::string_view kParser = "{parser}";

std::string expected_error(std::string error, const std::string& text) {
  auto at = error.find(kParser);
  if (at != std::string::npos)
    error.replace(at, kParser.size(), std::get<url::ParseError>(url::parse(text)).reason);
  return error;
}

class BrowserHandoff : public LinksTest, public ::testing::WithParamInterface<HandoffCase> {};

TEST_P(BrowserHandoff, OpensTheTextAsReceivedOrAnswersTheFirstFailedCheck) {
  const auto& c = GetParam();
  start();
  auto answer = c.command == Command::SystemUrl ? core::open_system_url(handle, c.url)
                                                : core::open_discord_login_external(handle, c.url);
  if (c.error) {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().display(), expected_error(*c.error, c.url));
    EXPECT_TRUE(backend->opened_urls().empty());
  } else {
    EXPECT_TRUE(answer.ok()) << answer.error().display();
    EXPECT_EQ(backend->opened_urls(), std::vector<std::string>{c.url});
  }
}

const std::string kSignIn = std::string(kSiteOrigin) + "/api/auth/";

INSTANTIATE_TEST_SUITE_P(
    Table, BrowserHandoff,
    ::testing::Values(
        HandoffCase{"any_https_address", Command::SystemUrl, "https://example.com/a?b=1#c", std::nullopt},
        HandoffCase{"http_address", Command::SystemUrl, "http://example.com", std::nullopt},
        HandoffCase{"upper_case_scheme_unchanged", Command::SystemUrl, "HTTPS://EXAMPLE.COM/A", std::nullopt},
        HandoffCase{"mailto", Command::SystemUrl, "mailto:someone@example.com", "invalid url scheme"},
        HandoffCase{"ftp", Command::SystemUrl, "ftp://example.com/file", "invalid url scheme"},
        HandoffCase{"file", Command::SystemUrl, "file:///etc/passwd", "invalid url scheme"},
        HandoffCase{"relative", Command::SystemUrl, "/mdt", "{parser}"},
        HandoffCase{"empty", Command::SystemUrl, "", "{parser}"},
        HandoffCase{"sign_in_address", Command::DiscordLogin, kSignIn + "discord", std::nullopt},
        HandoffCase{"query_and_fragment_untouched", Command::DiscordLogin, kSignIn + "discord?next=/mdt&x=%20#top",
                    std::nullopt},
        HandoffCase{"bare_api_auth", Command::DiscordLogin, std::string(kSiteOrigin) + "/api/auth",
                    "url must be an /api/auth/* path"},
        HandoffCase{"upper_case_path", Command::DiscordLogin, std::string(kSiteOrigin) + "/API/AUTH/discord",
                    "url must be an /api/auth/* path"},
        HandoffCase{"dot_segments_leave_the_prefix", Command::DiscordLogin, kSignIn + "../../select-department",
                    "url must be an /api/auth/* path"},
        HandoffCase{"encoded_dot_segments_too", Command::DiscordLogin, kSignIn + "%2e%2e/x",
                    "url must be an /api/auth/* path"},
        HandoffCase{"other_port", Command::DiscordLogin, "https://mdt.example.test/api/auth/discord",
                    "url must point to the configured site origin"},
        HandoffCase{"http_on_the_site_host", Command::DiscordLogin, "http://mdt.example.test:8443/api/auth/discord",
                    "url must point to the configured site origin"},
        HandoffCase{"other_host", Command::DiscordLogin, "https://evil.example:8443/api/auth/discord",
                    "url must point to the configured site origin"},
        HandoffCase{"script_scheme", Command::DiscordLogin, "javascript:alert(1)", "invalid url scheme"},
        HandoffCase{"not_a_url", Command::DiscordLogin, "/api/auth/discord",
                    "invalid url: {parser}"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LinksTest, OpenerFailureIsTheAnswer) {
  start();
  backend->fail_opener(platform::Error::other("no browser could be started"));
  for (auto answer : {core::open_system_url(handle, "https://example.com/"),
                      core::open_discord_login_external(handle, kSignIn + "discord")}) {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().display(), "no browser could be started");
  }
}

TEST_F(LinksTest, PagesReachTheHandoffThroughTheDispatcher) {
  start();
  stand_in_main();
  auto opened = backend->page_call_wait("main", kSiteOrigin, "open_system_url",
                                        platform::Json{{"url", "https://example.com/"}});
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->ok);
  EXPECT_TRUE(opened->value.is_null());
  auto refused = backend->page_call_wait("main", kSiteOrigin, "open_discord_login_external",
                                         platform::Json{{"url", "https://evil.example/api/auth/x"}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->value, "url must point to the configured site origin");
  EXPECT_EQ(backend->opened_urls(), std::vector<std::string>{"https://example.com/"});
}

}  // namespace
}  // namespace links_test
