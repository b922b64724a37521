// What the data set does not reach: the host and component API, base handling given
// as a string, invalid UTF-8 and very large inputs.
#include <gtest/gtest.h>

#include <string>

#include "url/url.h"

namespace {

TEST(Host, KindsAndSerialization) {
  struct Case {
    const char* input;
    url::Host host;
    const char* text;
  };
  const Case cases[] = {
      {"https://Corvelind.APP/", url::HostDomain{"corvelind.app"}, "corvelind.app"},
      {"http://0x7f.1/", url::HostIpv4{0x7F000001}, "127.0.0.1"},
      {"http://4294967295/", url::HostIpv4{0xFFFFFFFF}, "255.255.255.255"},
      {"http://[1:0:0:2::]/", url::HostIpv6{{1, 0, 0, 2, 0, 0, 0, 0}}, "[1:0:0:2::]"},
      {"http://[::ffff:10.0.0.1]/", url::HostIpv6{{0, 0, 0, 0, 0, 0xFFFF, 0x0A00, 0x0001}},
       "[::ffff:a00:1]"},
      {"corvelind://auth?token=x", url::HostOpaque{"auth"}, "auth"},
      {"sc://%C3%B1/", url::HostOpaque{"%C3%B1"}, "%C3%B1"},
      {"file:///etc/hosts", url::HostEmpty{}, ""},
      {"file://localhost/etc", url::HostEmpty{}, ""},
      {"about:blank", url::HostNone{}, ""},
      {"https://xn--fa-hia.example/", url::HostDomain{"xn--fa-hia.example"}, "xn--fa-hia.example"},
      {"https://faß.example/", url::HostDomain{"xn--fa-hia.example"}, "xn--fa-hia.example"},
  };
  for (const auto& c : cases) {
    const auto u = url::parse_opt(c.input);
    ASSERT_TRUE(u.has_value()) << c.input;
    EXPECT_EQ(u->host(), c.host) << c.input;
    EXPECT_EQ(url::host_to_string(u->host()), c.text) << c.input;
  }
}

TEST(Host, ForbiddenBytesInsideInternationalLabels) {
  // Each must fail: the byte stays after mapping and is not allowed in a domain.
  for (const char* input : {"http://\xC3\xA4%00b/", "http://\xC3\xA4%2Fb/", "http://\xC3\xA4%25/",
                            "http://%C3%A4%7C.example/", "http://\xC3\xA4\x7F.example/"}) {
    EXPECT_FALSE(url::parse_opt(input).has_value()) << input;
  }
  EXPECT_EQ(url::parse_opt("http://\xC3\xA4%2Eexample/")->hostname(), "xn--4ca.example");
}

TEST(Components, TypicalAddresses) {
  const auto u =
      url::parse_opt("https://corvelind.app/select-department?return=/mdt&shell=desktop");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_TRUE(u->is_special());
  EXPECT_FALSE(u->has_credentials());
  EXPECT_FALSE(u->port().has_value());
  EXPECT_EQ(u->path(), "/select-department");
  EXPECT_EQ(u->query(), "return=/mdt&shell=desktop");
  EXPECT_FALSE(u->fragment().has_value());
  EXPECT_EQ(u->origin(), "https://corvelind.app");

  const auto app = url::parse_opt("corvelind://auth?token=abc.def");
  ASSERT_TRUE(app.has_value());
  EXPECT_FALSE(app->is_special());
  EXPECT_EQ(app->origin(), "null");
  EXPECT_EQ(app->pathname(), "");
  EXPECT_EQ(app->query(), "token=abc.def");

  const auto blank = url::parse_opt("about:blank");
  ASSERT_TRUE(blank.has_value());
  EXPECT_TRUE(blank->has_opaque_path());
  EXPECT_EQ(blank->path(), "blank");
}

TEST(Components, DefaultPorts) {
  EXPECT_EQ(url::default_port("http"), 80);
  EXPECT_EQ(url::default_port("https"), 443);
  EXPECT_EQ(url::default_port("ws"), 80);
  EXPECT_EQ(url::default_port("wss"), 443);
  EXPECT_EQ(url::default_port("ftp"), 21);
  EXPECT_EQ(url::default_port("file"), std::nullopt);
  EXPECT_EQ(url::default_port("corvelind"), std::nullopt);
  // A default port is dropped; any other is kept, even another scheme's default.
  EXPECT_EQ(url::parse_opt("wss://h:443/")->href(), "wss://h/");
  EXPECT_EQ(url::parse_opt("wss://h:80/")->href(), "wss://h:80/");
  EXPECT_EQ(url::parse_opt("sc://h:443/")->port(), std::optional<std::uint16_t>(443));
}

TEST(Origin, BlobTakesItsInnerUrlsOrigin) {
  const std::pair<const char*, const char*> cases[] = {
      {"blob:https://corvelind.app:443/uuid", "https://corvelind.app"},
      {"blob:http://[::1]:8080/x", "http://[::1]:8080"},
      {"blob:ws://corvelind.app/x", "null"},  // only http(s) and file count
      {"blob:file:///x", "null"},
      {"blob:not a url", "null"},
      {"blob:", "null"},
  };
  for (const auto& [input, origin] : cases) {
    const auto u = url::parse_opt(input);
    ASSERT_TRUE(u.has_value()) << input;
    EXPECT_EQ(u->origin(), origin) << input;
  }
}

TEST(Parse, BaseGivenAsString) {
  const auto joined = url::parse("../reports?since=2024", "https://corvelind.app/mdt/units/42");
  ASSERT_TRUE(std::holds_alternative<url::Url>(joined));
  EXPECT_EQ(std::get<url::Url>(joined).href(), "https://corvelind.app/mdt/reports?since=2024");

  const auto bad_base = url::parse("/x", "not a url");
  ASSERT_TRUE(std::holds_alternative<url::ParseError>(bad_base));
  EXPECT_NE(std::get<url::ParseError>(bad_base).reason.find("base"), std::string::npos);

  // The base has to parse even when the input is absolute.
  EXPECT_TRUE(std::holds_alternative<url::ParseError>(url::parse("https://a/", "::")));
}

TEST(Parse, FailuresCarryAReason) {
  for (const char* input :
       {"", "no scheme", "https://", "https://exa mple.org", "http://[::1", "http://1.2.3.4.5/",
        "https://h:65536/", "https://h:8o/", "https://user@/", "http://a%zz%/"}) {
    const auto result = url::parse(input);
    ASSERT_TRUE(std::holds_alternative<url::ParseError>(result)) << input;
    EXPECT_FALSE(std::get<url::ParseError>(result).reason.empty()) << input;
  }
}

TEST(Parse, InvalidUtf8IsReadAsReplacementCharacters) {
  const std::pair<std::string, std::string> parsed[] = {
      {"https://corvelind.app/\xFF", "https://corvelind.app/%EF%BF%BD"},
      {"https://corvelind.app/?\xC3#\xE2\x82", "https://corvelind.app/?%EF%BF%BD#%EF%BF%BD"},
      {"sc://\xF0\x9F/", "sc://%EF%BF%BD/"},
      {"sc:\xED\xA0\x80", "sc:%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {std::string("https://h/a\0b", 13), "https://h/a%00b"},
  };
  for (const auto& [input, href] : parsed) {
    const auto u = url::parse_opt(input);
    ASSERT_TRUE(u.has_value()) << href;
    EXPECT_EQ(u->href(), href);
  }
  // U+FFFD is not allowed in a domain.
  EXPECT_FALSE(url::parse_opt("https://\xFF/").has_value());
  EXPECT_FALSE(url::parse_opt("https://%FF/").has_value());
}

TEST(Parse, HugeInputs) {
  const std::string many_segments = "https://h/" + std::string(200000, 'a') + [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "/b";
    return s;
  }();
  const auto deep = url::parse_opt(many_segments);
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(deep->href(), many_segments);

  std::string climbing = "https://h/a";
  for (int i = 0; i < 100000; ++i) climbing += "/..";
  EXPECT_EQ(url::parse_opt(climbing)->href(), "https://h/");

  EXPECT_FALSE(url::parse_opt("https://h:" + std::string(100000, '9') + "/").has_value());
  EXPECT_EQ(url::parse_opt("https://h:" + std::string(100000, '0') + "443/")->href(), "https://h/");
  EXPECT_FALSE(url::parse_opt("http://" + std::string(100000, '9') + "/").has_value());

  const std::string at_signs = "https://" + std::string(100000, '@') + "h/";
  const auto creds = url::parse_opt(at_signs);
  ASSERT_TRUE(creds.has_value());
  EXPECT_EQ(creds->username().size(), 3u * 99999u);

  const std::string long_host = "https://" + std::string(300000, 'x') + ".corvelind.app/";
  EXPECT_EQ(url::parse_opt(long_host)->href(), long_host);

  const std::string spaces(100000, ' ');
  EXPECT_EQ(url::parse_opt(spaces + "about:blank" + spaces)->href(), "about:blank");
}

}  // namespace
