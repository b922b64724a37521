// The system opener opens web, mail and telephone addresses and refuses every other one.
#include "fixture.h"

using namespace modules_test;
using platform::Json;

namespace {

TEST_F(ModulesFixture, OpenerOpensOnlyWebMailAndTelephoneAddresses) {
  const char* opened[] = {"https://corvelind.app/help", "http://example.com/a?b#c", "mailto:dispatch@example.com",
                          "tel:+15550100", "HTTPS://Example.COM/x"};
  for (const char* address : opened) EXPECT_EQ(ok("plugin:shell|open", Json{{"path", address}}), nullptr) << address;
  EXPECT_EQ(backend->opened_urls(),
            (std::vector<std::string>{"https://corvelind.app/help", "http://example.com/a?b#c",
                                      "mailto:dispatch@example.com", "tel:+15550100", "https://example.com/x"}));

  const char* refused[] = {"file:///etc/passwd", "javascript:alert(1)", "corvelind://auth?token=x",
                           "data:text/html,<b>x</b>", "ftp://example.com/", "smb://host/share",
                           "vbscript:msgbox"};
  for (const char* address : refused)
    EXPECT_EQ(error("plugin:shell|open", Json{{"path", address}}),
              std::string("refused to open `") + address + "`: only http, https, mailto and tel addresses are opened")
        << address;
  for (const char* address : {"not a url", "/usr/bin/xterm", "", "https://"})
    EXPECT_EQ(error("plugin:shell|open", Json{{"path", address}}),
              std::string("refused to open `") + address + "`: not a valid URL");
  EXPECT_EQ(error("plugin:shell|open", Json{{"path", "https://example.com/"}, {"with", "/bin/sh"}}),
            "invalid argument `with` for command plugin:shell|open: a page may not choose the program that opens an address");
  EXPECT_EQ(backend->opened_urls().size(), 5u) << "nothing refused reached the opener";

  backend->fail_opener(platform::Error{platform::ErrorKind::Io, "no default browser"});
  EXPECT_EQ(error("plugin:shell|open", Json{{"path", "https://example.com/"}}), "no default browser");
}

}  // namespace
