// An address's credentials are taken out by the parser the core judges the address with, so
// the engine is handed the host the core saw: for every address of web-platform-tests' URL
// data that carries a user name or a password, the host the engine reads from what it is
// handed is the one the URL parser read from the address. The credentials then answer the
// challenges of that origin alone.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/gtk/gtk_addresses.h"
#include "platform/gtk/gtk_owned.h"
#include "platform/gtk/gtk_sign_in.h"
#include "url/url.h"
#include "url/urltestdata.h"

namespace {

using platform::gtk::split_sign_in;

// The host the engine gives the document at the address; none when it gives no origin.
std::string engine_host(const std::string& address) {
  platform::gtk::OriginOwned origin(webkit_security_origin_new_for_uri(address.c_str()));
  const char* host = origin ? webkit_security_origin_get_host(origin.get()) : nullptr;
  return host ? host : "";
}

// Addresses that reach the backend are whole: an entry's input when it parses on its own, and
// the address it resolves to.
std::vector<std::string> addresses_with_credentials() {
  std::set<std::string> found;
  for (const auto& entry : url_testdata::load(CORVELIND_TEST_DATA_DIR)) {
    if (!entry.is_object() || entry.contains("failure")) continue;
    for (const char* field : {"input", "href"}) {
      const std::string address = entry[field].get<std::string>();
      const auto parsed = url::parse_opt(address);
      if (parsed && parsed->has_credentials()) found.insert(address);
    }
  }
  return {found.begin(), found.end()};
}

TEST(SignIn, TheEngineIsHandedTheHostTheCoreSaw) {
  const auto addresses = addresses_with_credentials();
  ASSERT_FALSE(addresses.empty()) << "the URL data was not read";
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    const url::Url judged = *url::parse_opt(address);
    const auto split = split_sign_in(address);
    const auto handed = url::parse_opt(split.url);
    ASSERT_TRUE(handed);
    EXPECT_FALSE(handed->has_credentials());
    EXPECT_EQ(handed->hostname(), judged.hostname());
    EXPECT_EQ(split.user, url::percent_decode(judged.username()));
    EXPECT_EQ(split.password, url::percent_decode(judged.password()));
    // The engine gives an origin to the documents of special schemes.
    if (judged.is_special()) {
      EXPECT_EQ(engine_host(split.url), judged.hostname());
    }
  }
}

TEST(SignIn, ABackslashEndsTheHostAsTheCoreReadsIt) {
  const auto split = split_sign_in("https://a:b@good.example\\@evil.example/x");
  EXPECT_EQ(split.url, "https://good.example/@evil.example/x");
  EXPECT_EQ(split.origin, "https://good.example");
  EXPECT_EQ(engine_host(split.url), "good.example");
  EXPECT_EQ(split.user, "a");
  EXPECT_EQ(split.password, "b");

  // Without credentials the address is handed on as it was written.
  const std::string plain = "https://corvelind.app/mdt?x=%41";
  EXPECT_EQ(split_sign_in(plain).url, plain);
  EXPECT_EQ(split_sign_in(plain).user, "");
  const auto coded = split_sign_in("https://p%40lot:s%3Acret@corvelind.app/");
  EXPECT_EQ(coded.url, "https://corvelind.app/");
  EXPECT_EQ(coded.user, "p@lot");
  EXPECT_EQ(coded.password, "s:cret");
}

// A challenge is answered for the exact origin the credentials came with: scheme, host and
// port, a default port whether the engine spells it or not, and nothing under or beside it.
TEST(SignIn, TheCredentialsAnswerTheirOwnOriginsChallengesAlone) {
  platform::gtk::SignIns sign_ins;
  EXPECT_EQ(sign_ins.engine_address("https://pilot:one@x.test/a"), "https://x.test/a");
  sign_ins.engine_address("http://dispatch:two@127.0.0.1:8080/");
  sign_ins.engine_address("https://v6:three@[::1]:8443/");
  sign_ins.engine_address("https://plain.test/");  // no credentials: nothing kept
  const struct {
    const char* scheme;
    const char* host;
    guint16 port;  // 0: the scheme's default, as the engine takes it
    const char* user;  // empty: none answers
  } cases[] = {
      {"https", "x.test", 443, "pilot"},
      {"https", "x.test", 0, "pilot"},
      {"https", "X.Test", 443, "pilot"},
      {"http", "x.test", 80, ""},
      {"http", "x.test", 443, ""},
      {"https", "x.test", 8443, ""},
      {"https", "sub.x.test", 443, ""},
      {"https", "x.test.evil", 443, ""},
      {"http", "127.0.0.1", 8080, "dispatch"},
      {"http", "127.0.0.1", 80, ""},
      {"https", "[::1]", 8443, "v6"},
      {"https", "[::1]", 443, ""},
      {"https", "plain.test", 443, ""},
  };
  for (const auto& c : cases) {
    // The challenger's origin as the engine spells it.
    platform::gtk::OriginOwned origin(webkit_security_origin_new(c.scheme, c.host, c.port));
    platform::gtk::GFreed text(webkit_security_origin_to_string(origin.get()));
    SCOPED_TRACE(text.get());
    const auto* answer = sign_ins.for_challenger(text.get());
    EXPECT_EQ(answer ? answer->user : "", c.user);
  }
  EXPECT_EQ(sign_ins.for_challenger(""), nullptr);

  // The last credentials given for an origin are the ones it is answered with.
  sign_ins.engine_address("https://pilot:renewed@x.test:443/b");
  const auto* renewed = sign_ins.for_challenger("https://x.test");
  ASSERT_NE(renewed, nullptr);
  EXPECT_EQ(renewed->password, "renewed");
}

}  // namespace
