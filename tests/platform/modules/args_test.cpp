// Arguments are outside input: a wrong kind, a missing key or a raw-byte body is refused
// with a text that names the argument, the command and the reason.
#include "fixture.h"

using namespace modules_test;
using platform::Json;
using platform::RawBody;

namespace {

struct Refusal {
  const char* key;
  platform::CommandArgs args;
  std::string text;
};

TEST_F(ModulesFixture, ArgumentRefusalsNameArgumentCommandAndReason) {
  const std::string basename = "invalid argument `path` for command plugin:path|basename: ";
  const Refusal cases[] = {
      {"plugin:path|basename", Json::object(), basename + "required argument is missing"},
      {"plugin:path|basename", Json::array({"a"}), basename + "required argument is missing"},
      {"plugin:path|basename", Json{{"path", 5}}, basename + "expected a string, found number"},
      {"plugin:path|basename", Json{{"path", nullptr}}, basename + "expected a string, found null"},
      {"plugin:path|basename", RawBody{1, 2, 3}, basename + "the call carries raw bytes, not named arguments"},
      {"plugin:path|basename", Json{{"path", "a"}, {"ext", true}},
       "invalid argument `ext` for command plugin:path|basename: expected a string, found boolean"},
      {"plugin:window|set_ignore_cursor_events", Json{{"ignore", "true"}},
       "invalid argument `ignore` for command plugin:window|set_ignore_cursor_events: expected a boolean, found string"},
      {"plugin:resources|close", Json{{"rid", -1}},
       "invalid argument `rid` for command plugin:resources|close: expected an integer of zero or more, found number"},
      {"plugin:resources|close", Json{{"rid", 1.5}},
       "invalid argument `rid` for command plugin:resources|close: expected an integer of zero or more, found number"},
      {"plugin:path|join", Json{{"paths", {"a", 3}}},
       "invalid argument `paths` for command plugin:path|join: expected an array of strings, found number"},
      {"plugin:image|from_bytes", Json{{"bytes", {137, 256}}},
       "invalid argument `bytes` for command plugin:image|from_bytes: expected an array of bytes (integers 0 to 255)"},
      {"plugin:window|title", Json{{"label", 5}},
       "invalid argument `label` for command plugin:window|title: expected a string, found number"},
      {"plugin:window|title", Json{{"label", "nope"}}, "window `nope` not found"},
      {"plugin:webview|webview_size", Json{{"label", "nope"}}, "webview `nope` not found"},
      {"plugin:window|title", RawBody{},
       "invalid argument `label` for command plugin:window|title: the call carries raw bytes, not named arguments"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.key, c.args), c.text) << c.key;
}

TEST_F(ModulesFixture, OptionalArgumentsMayBeNullOrAbsentAndUnknownKeysAreIgnored) {
  EXPECT_EQ(ok("plugin:window|title", Json{{"label", nullptr}}), "Title of main");
  EXPECT_EQ(ok("plugin:window|title", Json{{"whatever", {1, 2}}}), "Title of main");
  EXPECT_EQ(ok("plugin:window|title", Json::array()), "Title of main") << "not an object: every key absent";
  EXPECT_EQ(ok("plugin:app|name", Json::object()), "Corvelind");
  auto raw = call("plugin:app|name", RawBody{0xff});
  EXPECT_TRUE(raw.ok) << "a command without arguments takes any body";
}

TEST_F(ModulesFixture, HugeOutsideTextMakesAShortError) {
  const std::string label(1'000'000, 'x');
  const std::string text = error("plugin:window|show", Json{{"label", label}});
  EXPECT_LT(text.size(), 200u);
  EXPECT_EQ(text.rfind("window `xxxx", 0), 0u) << text;
  EXPECT_NE(text.find("(1000000 bytes) not found"), std::string::npos) << text;
}

}  // namespace
