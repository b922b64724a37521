// Where the shell's windows may go: both policies over one table of targets, the origin
// test, the asset test, and the main window's root reroute.
#include <gtest/gtest.h>

#include <chrono>

#include "core/main_window.h"
#include "core/navigation.h"
#include "core/site_origin.h"
#include "core/window_recipe.h"
#include "site_fixture.h"
#include "url/url.h"

namespace {

using site_test::expand;

url::Url parsed(const std::string& text) {
  auto result = url::parse(expand(text));
  if (!std::holds_alternative<url::Url>(result)) {
    ADD_FAILURE() << "does not parse: " << expand(text);
    return {};
  }
  return std::get<url::Url>(result);
}

struct PolicyCase {
  const char* target;
  bool desktop;     // desktop_navigation_allowed
  bool mdt_device;  // mdt_device_overlay_navigation_allowed
};

// Against the production site "https://{site}/desktop-radio".
const PolicyCase kPolicyCases[] = {
    // about: pages pass everywhere; other schemes never do.
    {"about:blank", true, true},
    {"about:srcdoc", true, true},
    {"data:text/html,<script>alert(1)</script>", false, false},
    {"blob:https://{site}/0b5c7e3e-1a1f-4c55-9d6c-3f3a5d1b2e10", false, false},
    {"javascript:alert(document.cookie)", false, false},
    {"file:///etc/passwd", false, false},
    {"ftp://{site}/mdt", false, false},
    {"wss://{site}/mdt", false, false},

    // The site's own pages, by byte prefix.
    {"https://{site}/select-department?return=/mdt&shell=desktop", true, false},
    {"https://{site}/mdt", true, false},
    {"https://{site}/mdt/dispatch", true, false},
    {"https://{site}/mdtx", true, false},
    {"https://{site}/downloads", true, false},
    {"https://{site}/bannedx", true, true},
    {"https://{site}/civilians", true, false},
    {"https://{site}/api/session", true, true},
    {"https://{site}/auth/discord", true, true},
    {"https://{site}/_next/static/chunk", true, true},
    {"https://{site}/images/a", true, false},
    {"https://{site}/scanner-editor/x", true, false},
    {"https://{site}/api", false, false},
    {"https://{site}/auth", false, false},
    {"https://{site}/MDT", false, false},
    {"https://{site}/Images/a", false, false},
    {"https://{site}/%6Ddt", false, false},
    {"https://{site}/x/../mdt", true, false},
    {"https://{site}/settings", false, false},

    // The root and /dashboard.
    {"https://{site}", false, false},
    {"https://{site}/", false, false},
    {"https://{site}/?next=x", false, false},
    {"https://{site}/dashboard", false, false},
    {"https://{site}/dashboard/logo.png", false, true},

    // The MDT device overlay's own pages.
    {"https://{site}/mdt/device-overlay", true, true},
    {"https://{site}/mdt/device-overlays", true, true},
    {"https://{site}/mdt/device-overlay/settings?x=1", true, true},

    // Static files: the end of the whole path, case-sensitive.
    {"https://{site}/fonts/inter.woff2", true, true},
    {"https://{site}/static/app.js?v=3", true, true},
    {"https://{site}/static/app.js.map", true, true},
    {"https://{site}/fonts/inter.woff", false, false},
    {"https://{site}/img/logo.PNG", false, false},
    {"https://{site}/img/logo.png#x", true, true},

    // Origin: scheme, host and port.
    {"http://{site}/mdt", false, false},
    {"https://{site}:443/mdt", true, false},
    {"https://{site}:8443/mdt", false, false},
    {"https://{site}./mdt", false, false},
    {"https://WWW.{site}/mdt", false, false},
    {"https://127.0.0.1/mdt", false, false},
    {"https://2130706433/mdt", false, false},
    {"https://[::1]/mdt", false, false},

    // Look-alike hosts and user-info tricks.
    {"https://{site}.evil.example/mdt", false, false},
    {"https://evil{site}/mdt", false, false},
    {"https://{site}@evil.example/mdt", false, false},
    {"https://{site}:pw@evil.example/mdt", false, false},
    {"https://evil.example\\@{site}/mdt", false, false},
    {"https://evil.example/{site}/mdt", false, false},
    {"https://evil.example/?u=https://{site}/mdt", false, false},

    // Backslashes are slashes in http(s) addresses: the host is where the parser says.
    {"https://{site}\\mdt", true, false},
    {"https://{site}\\evil.example/mdt", false, false},
    {"https://{site}\\\\evil.example", false, false},

    // Credentials are not part of the origin.
    {"https://someone:pw@{site}/mdt", true, false},

    // Sign-in hosts of Discord and Roblox: any scheme of the two, port and path.
    {"https://{discord}/login", true, true},
    {"http://{discord}/login", true, true},
    {"https://ptb.{discord}:8443/oauth2/authorize", true, true},
    {"https://a.b.{discord}/", true, true},
    {"https://{discord}/", true, true},
    {"https://PTB.{discord}/", true, true},
    {"https://{roblox}/login", true, true},
    {"https://www.{roblox}/login", true, true},
    {"https://auth.{roblox}/", true, true},
    {"https://{cdn}/avatars/1.png", true, true},
    {"https://media.{cdn}/x", false, false},
    {"https://evil{discord}/", false, false},
    {"https://{discord}./login", false, false},
    {"https://{discord}.evil.example/", false, false},
    {"https://{discord}@evil.example/", false, false},
    {"https://evil.example/{discord}", false, false},
    {"ftp://{discord}/", false, false},
    {"https://evil.example/", false, false},
};

TEST(NavigationPolicy, BothPoliciesOverTheTargetTable) {
  const url::Url origin = parsed(core::production_site_address());
  for (const auto& c : kPolicyCases) {
    SCOPED_TRACE(expand(c.target));
    url::Url target = parsed(c.target);
    EXPECT_EQ(core::desktop_navigation_allowed(target, origin), c.desktop);
    EXPECT_EQ(core::mdt_device_overlay_navigation_allowed(target, origin), c.mdt_device);
  }
}

TEST(NavigationPolicy, SameDocumentOrigin) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"https://{site}/desktop-radio", "https://{site}:443/mdt?x#y", true},
      {"https://{site}/", "https://user:pw@{site}/", true},
      {"https://{site}/", "http://{site}/", false},
      {"https://{site}/", "https://{site}:8443/", false},
      {"https://{site}:8443/", "https://{site}:8443/x", true},
      {"https://{site}/", "https://{canary}/", false},
      {"https://127.0.0.1/", "https://127.0.0.1:443/a", true},
      {"https://127.0.0.1/", "https://0x7f.1/", true},
      {"https://127.0.0.1/", "https://127.0.0.2/", false},
      {"https://[::1]/", "https://[0:0:0:0:0:0:0:1]/", true},
      {"https://[::1]/", "https://[::2]/", false},
      {"https://127.0.0.1/", "https://[::ffff:127.0.0.1]/", false},
      {"about:blank", "about:srcdoc", true},
      {"about:blank", "https://{site}/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(expand(c.a) + " vs " + expand(c.b));
    EXPECT_EQ(core::same_document_origin(parsed(c.a), parsed(c.b)), c.same);
    EXPECT_EQ(core::same_document_origin(parsed(c.b), parsed(c.a)), c.same);
  }
}

TEST(NavigationPolicy, StaticAssetPathLooksAtTheEndOfTheWholePath) {
  struct Case {
    const char* path;
    bool asset;
  } cases[] = {
      {"/a.png", true},   {"/a.jpg", true},  {"/a.jpeg", true},  {"/a.webp", true},  {"/a.svg", true},
      {"/a.ico", true},   {"/a.gif", true},  {"/a.woff2", true}, {"/a.css", true},   {"/a.js", true},
      {"/a.map", true},   {".js", true},     {"/a.woff", false}, {"/a.PNG", false},  {"/js", false},
      {"/a.png/", false}, {"/a.pngx", false}, {"", false},       {"/", false},       {"/png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(core::static_asset_path(c.path), c.asset) << c.path;
}

// ---- the main window's guard and the post-logout reroute ----

class MainWindowGuard : public site_test::SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    clock = use_fake_clock();
    ASSERT_TRUE(core::open_main_window(handle).ok());
  }

  std::string auth_discord() const {
    url::Url expected = core::site_origin();
    expected.set_pathname("/auth/discord");
    return expected.href();
  }

  std::shared_ptr<platform::testing::FakeClock> clock;
};

TEST_F(MainWindowGuard, SiteRootIsRefusedAndFortyMillisecondsLaterTheMainWindowLoadsDiscordSignIn) {
  // Given the main window on the site, when its page goes to the site root with a query,
  EXPECT_FALSE(backend->page_navigate("main", expand("https://{site}/?next=x")));
  // then nothing loads at once and the reroute waits its 40 ms on the clock;
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(std::chrono::milliseconds(39));
  backend->pump();
  EXPECT_EQ(clock->sleepers(), 1u);
  EXPECT_EQ(journal_count("load " + auth_discord() + " main"), 0u);
  // and at 40 ms the main window goes to "/auth/discord", keeping the site's query and fragment.
  clock->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(backend->pump_until([&] { return journal_count("load " + auth_discord() + " main") == 1; }));
  EXPECT_EQ(auth_discord(), expand("https://pilot:s3cret@{site}/auth/discord?from=test#top"));
  EXPECT_EQ(backend->window("main")->url, auth_discord());
  // It neither shows nor focuses the window.
  auto journal = backend->journal();
  auto load = std::find(journal.begin(), journal.end(), "load " + auth_discord() + " main");
  EXPECT_EQ(std::find(load, journal.end(), "focus main"), journal.end());
}

TEST_F(MainWindowGuard, EachRootNavigationStartsItsOwnReroute) {
  EXPECT_FALSE(backend->page_navigate("main", expand("https://{site}/")));
  EXPECT_FALSE(backend->page_navigate("main", expand("https://{site}")));
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  clock->advance(std::chrono::milliseconds(40));
  EXPECT_TRUE(backend->pump_until([&] { return journal_count("load " + auth_discord() + " main") == 2; }));
}

TEST_F(MainWindowGuard, OtherTargetsFollowTheDesktopPolicyWithoutReroute) {
  struct Case {
    const char* target;
    bool allowed;
  } cases[] = {
      {"about:blank", true},
      {"https://{site}/mdt", true},
      {"https://{site}/dashboard", false},
      {"http://{site}/", false},          // another origin: not the root rule
      {"https://{site}:8443/", false},
      {"https://{discord}/", true},
      {"not a url", false},               // does not parse: refused
      {"https://exa mple.com/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(backend->page_navigate("main", expand(c.target)), c.allowed) << c.target;
  EXPECT_EQ(clock->sleepers(), 0u);
}

TEST_F(MainWindowGuard, RerouteWithTheMainWindowGoneDoesNothing) {
  EXPECT_FALSE(backend->page_navigate("main", expand("https://{site}/")));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  auto main = handle.get_webview_window("main");
  ASSERT_TRUE(main);
  ASSERT_TRUE(main->destroy().ok());
  backend->pump();
  clock->advance(std::chrono::milliseconds(40));
  ASSERT_TRUE(backend->pump_until([&] { return clock->sleepers() == 0; }));
  backend->settle();
  EXPECT_TRUE(backend->journal_with("load ").empty());
}

TEST_F(MainWindowGuard, AWindowWithTheDesktopPolicyRefusesTheRootWithoutReroute) {
  core::WindowRow row{.label = "gps-hud", .path = "/mdt/gps-hud", .query = "shell=desktop", .title = "GPS",
                      .inner_size = {300, 200}, .background_script = core::TRANSPARENT_NO_CONTEXT_MENU_SCRIPT};
  ASSERT_TRUE(core::build_recipe_window(handle, row).ok());
  EXPECT_FALSE(backend->page_navigate("gps-hud", expand("https://{site}/")));
  EXPECT_TRUE(backend->page_navigate("gps-hud", expand("https://{site}/mdt/gps-hud")));
  EXPECT_EQ(clock->sleepers(), 0u);
}

}  // namespace
