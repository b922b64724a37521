// The bridge's wire: which messages are calls, and what text goes back to the page.
#include "platform/bridge.h"

#include <gtest/gtest.h>

namespace {

using platform::Answer;
using platform::Json;

TEST(BridgeWire, AWellFormedMessageIsTheCallWithItsDocumentAddress) {
  auto call = platform::parse_bridge_message("https://x.test/a?b#c\n{\"id\":7,\"key\":\"plugin:app|name\",\"args\":{\"k\":1}}");
  ASSERT_TRUE(call.ok()) << call.error().display();
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->key, "plugin:app|name");
  EXPECT_EQ(call->href, "https://x.test/a?b#c");
  EXPECT_EQ(call->args, Json({{"k", 1}}));
  // No arguments, or null, are an empty object.
  for (const char* text : {"https://x.test/\n{\"id\":1,\"key\":\"k\"}", "https://x.test/\n{\"id\":1,\"key\":\"k\",\"args\":null}"})
    EXPECT_EQ(platform::parse_bridge_message(text)->args, Json::object()) << text;
}

TEST(BridgeWire, MalformedMessagesAreRefused) {
  for (const char* text : {"", "{\"id\":1,\"key\":\"k\"}", "https://x.test/\n", "https://x.test/\nnot json",
                           "https://x.test/\n[1]", "https://x.test/\n{\"key\":\"k\"}", "https://x.test/\n{\"id\":-1,\"key\":\"k\"}",
                           "https://x.test/\n{\"id\":1.5,\"key\":\"k\"}", "https://x.test/\n{\"id\":\"1\",\"key\":\"k\"}",
                           "https://x.test/\n{\"id\":1}", "https://x.test/\n{\"id\":1,\"key\":2}"}) {
    auto call = platform::parse_bridge_message(text);
    ASSERT_FALSE(call.ok()) << text;
    EXPECT_EQ(call.error().display(), "invalid bridge message") << text;
  }
}

TEST(BridgeWire, AnswersAndEventsAreAsciiScriptText) {
  EXPECT_EQ(platform::encode_bridge_answer(3, Answer::resolve(Json("\xc3\xa9"))), R"({"id":3,"ok":true,"value":"\u00e9"})");
  EXPECT_EQ(platform::encode_bridge_answer(4, Answer::reject("no\xff")), R"({"id":4,"ok":false,"value":"no\ufffd"})");
  EXPECT_EQ(platform::page_event_script("e\u2028", Json({{"a", "\xc3\xa9"}})),
            R"(window.__corvelindEmit&&window.__corvelindEmit("e\u2028",{"a":"\u00e9"}))");
}

TEST(BridgeWire, AddressesInAnOrigin) {
  const struct {
    const char* url;
    bool in;
  } cases[] = {{"https://x.test", true},       {"https://x.test/a", true},  {"https://x.test?q", true},
               {"https://x.test#f", true},     {"https://x.test.evil/", false}, {"https://x.test:8443/", false},
               {"http://x.test/", false},      {"", false}};
  for (const auto& c : cases) EXPECT_EQ(platform::in_origin(c.url, "https://x.test"), c.in) << c.url;
  EXPECT_FALSE(platform::in_origin("https://x.test/", ""));
  EXPECT_EQ(platform::without_fragment("https://x.test/a#b#c"), "https://x.test/a");
}

}  // namespace
