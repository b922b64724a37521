#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "built_context.h"
#include "config/access_table.h"
#include "config/build_settings.h"
#include "platform/app.h"
#include "platform/headless/headless.h"

namespace {

using platform::AccessRequest;

struct Case {
  std::string key;
  std::string label;
  std::string origin;
  bool app_served;
  std::size_t grants;  // 0: refused
};

platform::AccessDecision ask(const Case& c) {
  return built_context().app_context.authority(AccessRequest{c.key, c.label, c.label, c.origin, c.app_served});
}

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const auto d = ask(c);
    EXPECT_EQ(d.allowed, c.grants > 0) << c.key << " from " << c.label << " at " << c.origin;
    EXPECT_EQ(d.matching_grants, c.grants) << c.key << " from " << c.label << " at " << c.origin;
  }
}

TEST(ConfigAccessCheck, DefaultDomainsAreTheOnesTheseCasesName) {
  ASSERT_STREQ(config::build::kProductionDomain, "corvelind.app");
  ASSERT_STREQ(config::build::kSecondWebDomain, "corvelind.net");
}

TEST(ConfigAccessCheck, OriginsArePartsOfParsedUrls) {
  expect_cases({
      // the seven origins
      {"restart_app", "main", "https://corvelind.app/mdt", false, 1},
      {"hide_gps_hud_overlay", "gps-hud", "https://canary.corvelind.app/mdt/gps?shell=desktop", false, 1},
      {"open_system_url", "phone-overlay", "http://localhost:3000/a/b?c=d#e", false, 1},
      {"open_system_url", "phone-overlay", "http://localhost/", false, 1},
      {"open_system_url", "phone-overlay", "http://127.0.0.1:5173/", false, 1},
      {"restart_app", "main", "https://corvelind.net/", false, 1},
      {"restart_app", "main", "https://eu.corvelind.net/x", false, 1},
      {"restart_app", "main", "https://a.b.corvelind.app/", false, 1},
      {"restart_app", "main", "app-asset://localhost/index.html", true, 1},
      // parsing decides, not spelling
      {"restart_app", "main", "https://CORVELIND.APP/", false, 1},
      {"restart_app", "main", "HTTPS://Canary.Corvelind.App/mdt", false, 1},
      {"restart_app", "main", "https://corvelind.app:443/", false, 1},
      {"restart_app", "main", "http://127.1:5173/", false, 1},
      {"restart_app", "main", "https://user@corvelind.app/", false, 1},  // the host is still the site's
      // look-alikes and tricks
      {"restart_app", "main", "https://corvelind.app.evil.test/", false, 0},
      {"restart_app", "main", "https://evilcorvelind.app/", false, 0},
      {"restart_app", "main", "https://corvelind.app@evil.test/", false, 0},
      {"restart_app", "main", "http://localhost:80@evil.test/", false, 0},
      {"restart_app", "main", "http://localhost.evil.test/", false, 0},
      {"restart_app", "main", "http://127.0.0.1.evil.test/", false, 0},
      {"restart_app", "main", "https://corvelind.app./", false, 0},
      {"restart_app", "main", "https://.corvelind.app/", false, 0},
      // schemes and ports
      {"restart_app", "main", "http://corvelind.app/", false, 0},
      {"restart_app", "main", "https://corvelind.app:8443/", false, 0},
      {"restart_app", "main", "https://canary.corvelind.app:8443/", false, 0},
      {"restart_app", "main", "https://corvelind.net:8443/", false, 0},
      {"restart_app", "main", "https://localhost:3000/", false, 0},
      {"restart_app", "main", "ws://localhost:3000/", false, 0},
      {"restart_app", "main", "http://localhost:99999/", false, 0},
      {"restart_app", "main", "http://[::1]:3000/", false, 0},
      // other hosts the windows may show
      {"restart_app", "main", "https://discord.com/login", false, 0},
      {"restart_app", "main", "https://www.roblox.com/", false, 0},
      {"restart_app", "main", "https://evil.test/", false, 0},
      // the origin kind must agree with the flag
      {"restart_app", "main", "app-asset://localhost/index.html", false, 0},
      // not URLs
      {"restart_app", "main", "", false, 0},
      {"restart_app", "main", "null", false, 0},
      {"restart_app", "main", "about:blank", false, 0},
      {"restart_app", "main", "corvelind.app", false, 0},
      {"restart_app", "main", "https://corvelind\xff.app/", false, 0},
  });
}

TEST(ConfigAccessCheck, LabelsMatchExactly) {
  const std::string site = "https://corvelind.app/mdt";
  std::vector<Case> cases;
  for (const char* label : config::kGrantedWindowLabels) cases.push_back({"set_desktop_site_channel", label, site, false, 1});
  for (const char* label : {"tessor-lens-overlay", "Main", "MAIN", "main ", " main", "mainx", "ma*n", "*", "?ain",
                            "[m]ain", "", "main\n", "gps-hud/"})
    cases.push_back({"restart_app", label, site, false, 0});
  cases.push_back({"restart_app", std::string("main\0", 5), site, false, 0});
  expect_cases(cases);
}

TEST(ConfigAccessCheck, KeysMatchExactly) {
  const std::string site = "https://corvelind.app/";
  expect_cases({
      {"toggle_tessor_lens_overlay", "main", site, false, 0},
      {"close_tessor_lens_overlay", "main", site, false, 0},
      {"RESTART_APP", "main", site, false, 0},
      {"restart_app ", "main", site, false, 0},
      {"", "main", site, false, 0},
      {"plugin:", "main", site, false, 0},
      {"plugin:window|", "main", site, false, 0},
      {"plugin:Window|show", "main", site, false, 0},
      {"plugin:window|show", "radio-overlay", site, false, 1},
      {"plugin:window|unminimize", "radio-overlay", site, false, 1},
      {"plugin:window|hide", "radio-overlay", site, false, 0},
      {"plugin:window|minimize", "radio-overlay", site, false, 0},
      {"plugin:window|close", "gps-hud", site, false, 1},
      {"plugin:window|create", "main", site, false, 0},
      {"plugin:webview|create_webview_window", "main", site, false, 0},
      {"plugin:webview|print", "main", site, false, 0},
      {"plugin:shell|open", "main", site, false, 1},
      {"plugin:shell|spawn", "main", site, false, 0},
      {"plugin:shell|execute", "main", site, false, 0},
      {"plugin:deep-link|register", "main", site, false, 0},
      {"plugin:global-shortcut|register", "main", site, false, 0},
      // granted keys the platform lacks still pass the check
      {"plugin:tray|new", "main", site, false, 1},
      {"plugin:app|register_listener", "main", site, false, 1},
      // the doubled keys admit the same callers, each matching grant twice
      {"plugin:event|emit", "main", site, false, 2},
      {"plugin:window|is_focused", "signal-hud", "app-asset://localhost/", true, 2},
      {"plugin:event|emit", "main", "https://evil.test/", false, 0},
      {"plugin:event|unlisten", "main", site, false, 1},
      // no platform key from outside the eleven windows
      {"plugin:app|version", "tessor-lens-overlay", site, false, 0},
      {"plugin:app|version", "main", "https://discord.com/", false, 0},
  });
}

TEST(ConfigAccessCheck, HugeAndBrokenInputIsAnsweredNotCrashedOn) {
  const std::string huge(1 << 20, 'a');
  expect_cases({
      {huge, "main", "https://corvelind.app/", false, 0},
      {"restart_app", huge, "https://corvelind.app/", false, 0},
      {"restart_app", "main", "https://corvelind.app/" + huge, false, 1},
      {"restart_app", "main", "https://" + huge + ".evil.test/", false, 0},
      {"restart_app", "main", "https://corvelind.app/\xff\xfe", false, 1},
      {"restart_app", "\xff\xfe", "https://corvelind.app/", false, 0},
      {"restart\xff_app", "main", "https://corvelind.app/", false, 0},
      {"restart_app", "main", std::string("https://corvelind.app\0/", 23), false, 0},
  });
}

// The early refusal of pages granted nothing must never refuse a page that some key admits.
TEST(ConfigAccessCheck, APageIsGrantedSomethingExactlyWhenSomeKeyAdmitsIt) {
  const struct {
    const char* label;
    std::string origin;
    bool app_served;
    bool granted;
  } cases[] = {
      {"main", "https://corvelind.app/mdt", false, true},
      {"radio-overlay", "http://127.0.0.1:5173/x", false, true},
      {"main", "app-asset://localhost/index.html", true, true},
      {"main", "https://discord.com/login", false, false},  // an admitted sign-in host
      {"main", "https://corvelind.app.evil.test/", false, false},
      {"main", "about:blank", false, false},
      {"main", "not an address", false, false},
      {"popup", "https://corvelind.app/mdt", false, false},  // a window no grant names
      {"popup", "app-asset://localhost/index.html", true, false},
  };
  const auto& context = built_context().app_context;
  ASSERT_TRUE(context.grants_any_command);
  for (const auto& c : cases) {
    const AccessRequest request{"", c.label, c.label, c.origin, c.app_served};
    EXPECT_EQ(context.grants_any_command(request), c.granted) << c.label << " at " << c.origin;
    bool some_key = false;
    for (const auto& [key, grants] : built_table().grants) {
      AccessRequest asked = request;
      asked.key = key;
      some_key = some_key || context.authority(asked).allowed;
    }
    EXPECT_EQ(some_key, c.granted) << "the full check, " << c.label << " at " << c.origin;
  }
}

TEST(ConfigAccessCheck, WebviewLabelAloneAdmitsNobody) {
  // No grant names web-view labels: the window's label decides.
  const auto& authority = built_context().app_context.authority;
  EXPECT_TRUE(authority(AccessRequest{"restart_app", "main", "other", "https://corvelind.app/", false}).allowed);
  EXPECT_FALSE(authority(AccessRequest{"restart_app", "other", "main", "https://corvelind.app/", false}).allowed);
}

// Given the built context handed to an application, when pages call through the bridge,
// then the check and the bridge's refusal texts decide what reaches the shell.
TEST(ConfigAccessCheck, BridgeUsesTheBuiltAuthority) {
  auto backend = platform::headless::install();
  std::vector<std::string> handled;
  auto built = platform::Builder()
                   .invoke_handler([&](platform::CommandCall call) {
                     if (call.name == "restart_app" || call.name == "toggle_tessor_lens_overlay") {
                       handled.push_back(call.name);
                       call.responder.resolve(nullptr);
                       return true;
                     }
                     return false;
                   })
                   .build(built_context().app_context);
  ASSERT_TRUE(built.ok());
  platform::App app = std::move(built).value();
  ASSERT_TRUE(platform::headless::start_manual(app).ok());
  for (const char* label : {"main", "tessor-lens-overlay"}) {
    platform::WindowOptions o;
    o.label = label;
    o.url = "https://corvelind.app/mdt";
    ASSERT_TRUE(app.handle().build_window(o).ok());
  }

  auto ok = backend->page_call_wait("main", "https://corvelind.app/mdt", "restart_app");
  ASSERT_TRUE(ok && ok->ok);
  auto foreign = backend->page_call_wait("main", "https://evil.test/", "restart_app");
  ASSERT_TRUE(foreign && !foreign->ok);
  EXPECT_EQ(foreign->value, "Command restart_app not allowed by ACL");
  auto lens = backend->page_call_wait("main", "https://corvelind.app/mdt", "toggle_tessor_lens_overlay");
  ASSERT_TRUE(lens && !lens->ok);
  EXPECT_EQ(lens->value, "Command toggle_tessor_lens_overlay not allowed by ACL");
  auto lens_window = backend->page_call_wait("tessor-lens-overlay", "https://corvelind.app/mdt", "restart_app");
  ASSERT_TRUE(lens_window && !lens_window->ok);
  EXPECT_EQ(lens_window->value, "Command restart_app not allowed by ACL");
  auto misspelt = backend->page_call_wait("main", "https://corvelind.app/mdt", "restart_ap");
  ASSERT_TRUE(misspelt && !misspelt->ok);
  EXPECT_EQ(misspelt->value, "Command restart_ap not allowed by ACL");
  EXPECT_EQ(handled, std::vector<std::string>{"restart_app"});

  // Platform keys: the check comes first, so a key outside the table is refused whether
  // or not a module would carry it; a granted key the platform lacks fails after it.
  struct PlatformCall {
    const char* key;
    const char* origin;
    bool ok;
    platform::Json value;
  };
  const PlatformCall platform_calls[] = {
      {"plugin:app|name", "https://corvelind.app/mdt", true, "Corvelind"},
      {"plugin:app|name", "https://evil.test/", false, "Command plugin:app|name not allowed by ACL"},
      {"plugin:tray|new", "https://corvelind.app/mdt", false, "plugin tray not found"},
      {"plugin:app|register_listener", "https://corvelind.app/mdt", false, "Command register_listener not found"},
      {"plugin:window|scene_identifier", "https://corvelind.app/mdt", false, "Command scene_identifier not found"},
      {"plugin:tray|new", "https://evil.test/", false, "Command plugin:tray|new not allowed by ACL"},
      {"plugin:window|hide", "https://corvelind.app/mdt", false, "Command plugin:window|hide not allowed by ACL"},
      {"plugin:global-shortcut|register", "https://corvelind.app/mdt", false,
       "Command plugin:global-shortcut|register not allowed by ACL"},
      {"plugin:shell|spawn", "https://corvelind.app/mdt", false, "Command plugin:shell|spawn not allowed by ACL"},
  };
  for (const auto& c : platform_calls) {
    SCOPED_TRACE(std::string(c.key) + " at " + c.origin);
    auto answer = backend->page_call_wait("main", c.origin, c.key);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ok, c.ok);
    EXPECT_EQ(answer->value, c.value);
  }
}

}  // namespace
