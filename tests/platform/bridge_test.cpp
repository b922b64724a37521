// The bridge's wire: which messages are calls, and what text goes back to the page.
#include "platform/machinery/bridge.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/headless/headless.h"
#include "platform/machinery/core.h"

namespace {

using platform::Answer;
using platform::Json;

TEST(BridgeWire, AWellFormedMessageIsTheCallWithItsDocumentAddress) {
  auto call = platform::parse_bridge_message("https://x.test/a?b#c\n{\"id\":7,\"key\":\"plugin:app|name\",\"args\":{\"k\":1}}");
  ASSERT_TRUE(call.ok()) << call.error().display();
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->key, "plugin:app|name");
  EXPECT_EQ(call->href, "https://x.test/a?b#c");
  EXPECT_EQ(std::get<Json>(call->args), Json({{"k", 1}}));
  // No arguments, or null, are an empty object.
  for (const char* text : {"https://x.test/\n{\"id\":1,\"key\":\"k\"}", "https://x.test/\n{\"id\":1,\"key\":\"k\",\"args\":null}"})
    EXPECT_EQ(std::get<Json>(platform::parse_bridge_message(text)->args), Json::object()) << text;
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
  // Read whole: a NUL byte and what follows it are no part of a JSON text.
  const std::string whole = "https://x.test/\n{\"id\":1,\"key\":\"k\"}";
  ASSERT_TRUE(platform::parse_bridge_message(whole + "\n").ok()) << "white space may follow";
  for (const std::string& text : {whole + std::string("\0junk", 5), whole + std::string(1, '\0'), whole + " x"}) {
    auto call = platform::parse_bridge_message(text);
    ASSERT_FALSE(call.ok()) << text;
    EXPECT_EQ(call.error().display(), "invalid bridge message") << text;
  }
}

TEST(BridgeWire, TheCallAsThePageWritesItReadsAsItsJsonDoes) {
  // Each text read as it stands and once more after a space, where it is JSON all the same
  // but no longer in the page script's own form: both readings give the same call, or both
  // the same refusal.
  const std::string calls[] = {
      R"({"id":7,"key":"k","args":{}})",
      R"({"id":0,"key":"","args":null})",
      R"({"id":1,"key":"k","args":{"b":[1,"two",null],"a":{"c":true}}})",
      R"({"id":1,"key":"k","args":{"a":1,"a":2}})",
      R"({"id":1,"key":"k","args":[1]})",
      R"({"id":1,"key":"k","args": {} })",
      R"({"id":9999999999999999999,"key":"plugin:app|name","args":{}})",
      R"({"id":18446744073709551615,"key":"k","args":{}})",
      R"({"id":18446744073709551616,"key":"k","args":{}})",
      R"({"id":01,"key":"k","args":{}})",
      R"({"id":1e2,"key":"k","args":{}})",
      R"({"id":1,"key":"a\"b","args":{}})",
      R"({"id":1,"key":"\u0041","args":{}})",
      "{\"id\":1,\"key\":\"\xc3\xa9\",\"args\":{}}",
      "{\"id\":1,\"key\":\"\xff\",\"args\":{}}",
      "{\"id\":1,\"key\":\"a\tb\",\"args\":{}}",
      R"({"id":1,"key":"k","args":{},"id":2})",
      R"({"id":1,"key":"k","args":{},"key":"other"})",
      R"({"id":1,"key":"k","args":{}}})",
      R"({"id":1,"key":"k","args":{})",
      R"({"id":1,"key":"k","args":})",
      R"({"id":1,"key":"k","args":{"a":1}} )",
      R"({"id":1,"key":"k","args":{"a":"}"}})",
  };
  for (const std::string& call : calls) {
    auto as_written = platform::parse_bridge_message("https://x.test/a\n" + call);
    auto as_json = platform::parse_bridge_message("https://x.test/a\n " + call);
    ASSERT_EQ(as_written.ok(), as_json.ok()) << call;
    if (!as_json.ok()) {
      EXPECT_EQ(as_written.error().display(), as_json.error().display()) << call;
      continue;
    }
    EXPECT_EQ(as_written->id, as_json->id) << call;
    EXPECT_EQ(as_written->key, as_json->key) << call;
    EXPECT_EQ(as_written->href, "https://x.test/a") << call;
    EXPECT_EQ(std::get<Json>(as_written->args).dump(), std::get<Json>(as_json->args).dump()) << call;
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
               {"http://x.test/", false},      {"", false},                 {"https://X.TEST:443/", true},
               {"https://u:p@x.test/", true},  {"not an address", false}};
  for (const auto& c : cases) EXPECT_EQ(platform::of_origin(c.url, "https://x.test"), c.in) << c.url;
  // No origin is none's: an address without one is in none either.
  for (const char* url : {"https://x.test/", "data:text/html,x", "about:blank", "file:///x", "blob:null/1", "", "not an address"})
    EXPECT_FALSE(platform::of_origin(url, "")) << url;
  EXPECT_EQ(platform::without_fragment("https://x.test/a#b#c"), "https://x.test/a");
}

TEST(BridgeWire, PagesTheApplicationServesItself) {
  const struct {
    const char* url;
    bool served;
  } cases[] = {{"app-asset://localhost", true},       {"app-asset://localhost/", true},
               {"app-asset://localhost/a?b#c", true},  {"app-asset://localhost.evil/", false},
               {"app-asset://localhost:8/", false},    {"app-asset://localhos", false},
               {"app-asset:", false},                  {"https://localhost/", false},
               {"xapp-asset://localhost/", false},     {"", false}};
  for (const auto& c : cases) EXPECT_EQ(platform::is_app_served_url(c.url), c.served) << c.url;
}

TEST(BridgeWire, ACallAndItsAnswerSurviveTheWire) {
  // What a page posts is what the native side reads, and what it answers is what the page reads.
  const struct {
    const char* href;
    Json args;
  } calls[] = {{"https://x.test/a?b#c", Json::object()},
               {"https://x.test/", Json({{"text", "line\nbreak \xc3\xa9"}, {"n", -1}})},
               {"corvelind://localhost/index.html", Json({{"list", {1, "two", nullptr}}})}};
  for (const auto& c : calls) {
    auto read = platform::parse_bridge_message(platform::encode_bridge_message(c.href, 9, "plugin:app|name", c.args));
    ASSERT_TRUE(read.ok()) << c.href;
    EXPECT_EQ(read->href, c.href);
    EXPECT_EQ(read->id, 9u);
    EXPECT_EQ(read->key, "plugin:app|name");
    EXPECT_EQ(std::get<Json>(read->args), c.args) << c.href;
  }
  for (const Answer& a : {Answer::resolve(Json({{"k", "\xc3\xa9"}})), Answer::reject("refused")}) {
    Answer back = platform::decode_bridge_answer(true, platform::encode_bridge_answer(4, a));
    EXPECT_EQ(back.ok, a.ok);
    EXPECT_EQ(back.value, a.value);
  }
  // A failure of the bridge's world, and a reply that is no answer, reach the page as refusals.
  EXPECT_EQ(platform::decode_bridge_answer(false, "gone").value, Json("gone"));
  for (const char* junk : {"", "[]", "{\"ok\":1}", "not json"}) EXPECT_FALSE(platform::decode_bridge_answer(true, junk).ok) << junk;
}

TEST(BridgeWire, TheOriginOfADocument) {
  const struct {
    const char* url;
    const char* origin;
  } cases[] = {{"https://X.Test/a?b#c", "https://x.test"},
               {"https://x.test:443/", "https://x.test"},
               {"http://x.test:8080/", "http://x.test:8080"},
               {"https://user:pw@x.test/", "https://x.test"},
               {"corvelind://localhost/index.html", "corvelind://localhost"},
               {"blob:https://x.test/1234", "https://x.test"},
               {"file:///etc/passwd", ""},
               {"about:blank", ""},
               {"data:text/html,hi", ""},
               {"not an address", ""},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(platform::document_origin(c.url), c.origin) << c.url;
}

// The route a page's message takes in either backend: in as text from the document shown,
// through the access check and the command, and back as text on the main thread.
struct BridgeRoute : ::testing::Test {
  struct Reply {
    bool ok;
    std::string text;
  };

  std::shared_ptr<platform::headless::HeadlessBackend> backend = platform::headless::install();
  std::optional<platform::App> app;
  std::shared_ptr<platform::AppCore> core;
  std::shared_ptr<platform::WindowState> main;
  std::vector<Reply> replies;
  std::vector<platform::CommandCall> held;  // calls a test answers itself
  std::vector<std::string> origins;          // what the access check was asked

  void SetUp() override {
    platform::AppContext context;
    context.authority = [this](const platform::AccessRequest& r) {
      origins.push_back(r.origin);
      return platform::AccessDecision{true, 1};
    };
    auto built = platform::Builder()
                     .invoke_handler([this](platform::CommandCall call) {
                       if (call.name == "echo") return call.responder.resolve(std::get<Json>(call.args));
                       if (call.name != "hold") return false;
                       held.push_back(std::move(call));
                       return true;
                     })
                     .build(context);
    ASSERT_TRUE(built.ok()) << built.error().display();
    app.emplace(std::move(built).value());
    ASSERT_TRUE(platform::headless::start_manual(*app).ok());
    platform::WindowOptions options;
    options.label = "main";
    options.url = "https://site.test/mdt";
    auto window = app->handle().build_window(options);
    ASSERT_TRUE(window.ok());
    core = platform::Internals::core(app->handle());
    main = platform::Internals::state(*window);
  }
  void TearDown() override { backend->settle(); }

  platform::BridgeReply collect() {
    return [this](bool ok, const std::string& text) { replies.push_back({ok, text}); };
  }
  void send(const std::string& text, const platform::ShownDocument& shown = {"https://site.test/mdt?a=1", "https://site.test"}) {
    core->page_message(main, text, shown, collect());
  }
};

TEST_F(BridgeRoute, ACallIsAnsweredAsTextWithThePagesNumberAndTheShownDocumentAsCaller) {
  send("https://site.test/mdt?a=1#pane\n{\"id\":41,\"key\":\"echo\",\"args\":{\"v\":\"\xc3\xa9\"}}");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].ok);
  EXPECT_EQ(replies[0].text, R"({"id":41,"ok":true,"value":{"v":"\u00e9"}})");
  // The check is asked about the document the backend says is shown, not the message's own words.
  EXPECT_EQ(origins, std::vector<std::string>{"https://site.test/mdt?a=1"});
  EXPECT_EQ(main->calls.size(), 0u);
}

TEST_F(BridgeRoute, RefusalsBeforeAnyCommandRuns) {
  const struct {
    const char* name;
    std::string text;
    platform::ShownDocument shown;
    Reply expected;
  } cases[] = {
      {"malformed message", "https://site.test/mdt\nnot json", {"https://site.test/mdt", "https://site.test"},
       {false, "invalid bridge message"}},
      {"a document no longer shown", "https://other.test/\n{\"id\":2,\"key\":\"echo\"}",
       {"https://site.test/mdt", "https://site.test"},
       {true, R"({"id":2,"ok":false,"value":"Command echo not allowed by ACL"})"}},
      {"a look-alike host", "https://site.test.evil/\n{\"id\":3,\"key\":\"echo\"}",
       {"https://site.test/mdt", "https://site.test"},
       {true, R"({"id":3,"ok":false,"value":"Command echo not allowed by ACL"})"}},
      {"nothing committed yet", "https://site.test/\n{\"id\":4,\"key\":\"echo\"}", {"", ""},
       {true, R"({"id":4,"ok":false,"value":"Command echo not allowed by ACL"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    replies.clear();
    send(c.text, c.shown);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].ok, c.expected.ok);
    EXPECT_EQ(replies[0].text, c.expected.text);
  }
  EXPECT_TRUE(origins.empty()) << "the access check is never asked for a refused message";
  EXPECT_EQ(main->calls.size(), 0u);
}

TEST_F(BridgeRoute, AnAnswerFromAnotherThreadWaitsForTheMainThread) {
  send("https://site.test/\n{\"id\":9,\"key\":\"hold\"}");
  ASSERT_EQ(held.size(), 1u);
  std::thread worker([&] { held[0].responder.resolve("late"); });
  worker.join();
  EXPECT_TRUE(replies.empty()) << "a reply is the main thread's";
  backend->pump();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].text, R"({"id":9,"ok":true,"value":"late"})");
}

TEST_F(BridgeRoute, UnknownNumbersAndOtherThreadsCannotAnswerOrCall) {
  send("https://site.test/\n{\"id\":5,\"key\":\"hold\"}");
  ASSERT_EQ(main->calls.size(), 1u);
  EXPECT_FALSE(core->answer_page_call(main, 999, platform::Answer::resolve(1)).ok());
  platform::Status off_main;
  std::thread worker([&] { off_main = core->answer_page_call(main, 1, platform::Answer::resolve(1)); });
  worker.join();
  ASSERT_FALSE(off_main.ok());
  EXPECT_EQ(off_main.error().display(), "a bridge answer is sent from the main thread only");
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(main->calls.size(), 1u) << "the call still waits for its real answer";

  // Nor is a message taken off the main thread.
  std::thread sender([&] { send("https://site.test/\n{\"id\":6,\"key\":\"echo\"}"); });
  sender.join();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].ok);
  EXPECT_EQ(replies[0].text, "a bridge call is taken on the main thread only");
  EXPECT_EQ(main->calls.size(), 1u);
}

TEST_F(BridgeRoute, ClosingTheWindowFailsItsWaitingCallsOnceAndLaterAnswersAreDropped) {
  send("https://site.test/\n{\"id\":1,\"key\":\"hold\"}");
  send("https://site.test/\n{\"id\":2,\"key\":\"hold\"}");
  ASSERT_TRUE(platform::WebviewWindow(main).destroy().ok());
  backend->pump();
  ASSERT_EQ(replies.size(), 2u);
  for (const auto& r : replies) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "the window was closed");
  }
  held[0].responder.resolve("too late");
  backend->pump();
  EXPECT_EQ(replies.size(), 2u);
  send("https://site.test/\n{\"id\":3,\"key\":\"echo\"}");
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[2].text, "the window was closed");
}

}  // namespace
