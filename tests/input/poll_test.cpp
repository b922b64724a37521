// The page-preference poll: its thread, its result callback and the reading of a result.
#include <chrono>
#include <thread>

#include "core/site_origin.h"
#include "input/poll.h"
#include "macos_ptt/fixture.h"
#include "macos_ptt/ptt.h"

namespace {

using namespace ptt_test;
using namespace std::chrono_literals;
using input::PollPreferences;
using platform::Json;

// The poll result as the script makes it, JSON-encoded once more as the evaluation hands it on.
std::string result_of(const Json& object) { return Json(object.dump()).dump(); }
std::string wrapped(std::string text, int levels) {
  for (int i = 0; i < levels; ++i) text = Json(text).dump();
  return text;
}

PollPreferences prefs(std::optional<std::string> ptt, double mdt = 1.0, double radio = 1.0, double phone = 1.0) {
  return {std::move(ptt), mdt, radio, phone};
}

TEST(PollResult, DecodingTable) {
  const Json usual = {{"ptt", "F5"},     {"mdtKey", "f5"},     {"radioKey", "f6"},   {"phoneKey", "f7"},
                      {"mdtScale", 1.25}, {"radioScale", 0.2}, {"phoneScale", 7}};
  const std::string object = usual.dump();
  const struct {
    const char* name;
    std::string text;
    std::optional<PollPreferences> read;
  } cases[] = {
      {"the usual result", result_of(usual), prefs("F5", 1.25, 0.6, 1.6)},
      {"bare object", object, prefs("F5", 1.25, 0.6, 1.6)},
      {"blanks around it", " \n" + result_of(usual) + "\u00a0", prefs("F5", 1.25, 0.6, 1.6)},
      {"seven levels of string", wrapped(object, 7), prefs("F5", 1.25, 0.6, 1.6)},
      {"eight levels of string", wrapped(object, 8), std::nullopt},
      {"empty", "", std::nullopt},
      {"null", "null", std::nullopt},
      {"true", "true", std::nullopt},
      {"number", "3", std::nullopt},
      {"array", "[]", std::nullopt},
      {"trailing text", object + " x", std::nullopt},
      {"not JSON", "{ptt:1}", std::nullopt},
      {"empty object", "{}", prefs(std::nullopt)},
      {"ptt null", R"({"ptt":null})", prefs(std::nullopt)},
      {"ptt number", R"({"ptt":5,"mdtScale":1.3})", prefs(std::nullopt, 1.3)},
      // Nesting past the object and its members, and oversized text, are dropped unread.
      {"nested member", R"({"ptt":"F5","mdtScale":[1]})", prefs("F5")},
      {"nested too deep", R"({"ptt":"F5","mdtScale":[[1]]})", std::nullopt},
      {"deep array", std::string(100000, '[') + std::string(100000, ']'), std::nullopt},
      {"deep inside a string level", Json(std::string(5000, '[') + std::string(5000, ']')).dump(), std::nullopt},
      {"oversized", Json{{"ptt", std::string(70000, 'x')}}.dump(), std::nullopt},
      {"not UTF-8", "{\"ptt\":\"\xff\"}", std::nullopt},
      // The whole text is read: a NUL byte is junk like any other, at either level.
      {"NUL and junk after the result", result_of(usual) + std::string("\0junk", 5), std::nullopt},
      {"NUL and junk after the object", Json(object + std::string("\0junk", 5)).dump(), std::nullopt},
      {"NUL alone after the object", object + std::string(1, '\0'), std::nullopt},
      // A key that names a lone surrogate has no text: it alone fails, the scales apply.
      {"lone high surrogate key", Json(R"({"ptt":"\ud800","mdtScale":1.25})").dump(), prefs(std::nullopt, 1.25)},
      {"lone low surrogate key", R"({"ptt":"F\uDC00","radioScale":1.3})", prefs(std::nullopt, 1.0, 1.3)},
      {"surrogates in the wrong order", R"({"ptt":"\udc00\ud800","phoneScale":0.7})", prefs(std::nullopt, 1, 1, 0.7)},
      {"high surrogate before a letter", R"({"ptt":"\ud800x","mdtScale":1.5})", prefs(std::nullopt, 1.5)},
      {"a pair is a character", R"({"ptt":"\ud83d\ude00","mdtScale":1.5})", prefs("\xf0\x9f\x98\x80", 1.5)},
      {"escaped backslash before u", R"({"ptt":"\\ud800","mdtScale":1.5})", prefs("\\ud800", 1.5)},
      {"lone surrogate scale", R"({"ptt":"F5","mdtScale":"\ud800"})", prefs("F5")},
      {"lone surrogate in a name", R"({"\ud800":1,"ptt":"F5"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(input::read_poll_result(c.text), c.read) << c.name;
}

TEST(PollResult, KeyTexts) {
  const std::string f5 = "F5";
  const struct {
    std::string stored;
    std::string reaches;
  } cases[] = {
      {"F5", "F5"},
      {"  F5\t", "F5"},
      {wrapped(f5, 1), "F5"},
      {wrapped(f5, 7), "F5"},
      {wrapped(f5, 8), "F5"},  // the last pair of quotes goes in the final strip
      {wrapped(f5, 9), wrapped(f5, 2)},
      {"5", "5"},  // a JSON number, not a string
      {"", ""},
      {"\"\"", ""},
      {"\"\\q\"", "\\q"},
      {"\"a\"b\"", "\"a\"b\""},
      {std::string(3000, '[') + "\"F5\"" + std::string(3000, ']'), std::string(3000, '[') + "\"F5\"" + std::string(3000, ']')},
      // A NUL byte ends nothing: the quoted key with junk after it is no JSON text.
      {std::string("\"F5\"\0junk", 9), std::string("\"F5\"\0junk", 9)},
      {std::string("F5\0junk", 7), std::string("F5\0junk", 7)},
  };
  for (const auto& c : cases) {
    auto read = input::read_poll_result(Json{{"ptt", c.stored}}.dump());
    ASSERT_TRUE(read.has_value()) << c.stored;
    EXPECT_EQ(read->ptt, c.reaches) << c.stored;
  }
}

TEST(PollResult, Scales) {
  const struct {
    Json value;
    double scale;
  } cases[] = {
      {1.25, 1.25}, {0.2, 0.6}, {7, 1.6}, {-1, 0.6}, {0, 0.6}, {"1.3", 1.3}, {" 1.3", 1.0}, {"1.3 ", 1.0},
      {"abc", 1.0}, {true, 1.0}, {nullptr, 1.0}, {Json::object(), 1.0}, {"1e0", 1.0}, {"+1.5", 1.5},
      {"-0.1", 0.6}, {".9", 0.9}, {"1.", 1.0}, {"nan", 1.0}, {"inf", 1.0}, {"-infinity", 1.0},
      {"0x1p0", 1.0}, {"", 1.0}, {"1,5", 1.0}, {1e300, 1.6},
      // Past a double's range the value rounds to infinity or zero, and is clamped.
      {"1e400", 1.6}, {"-1e400", 0.6}, {"1e-400", 0.6},
  };
  for (const auto& c : cases) {
    auto read = input::read_poll_result(Json{{"radioScale", c.value}}.dump());
    ASSERT_TRUE(read.has_value()) << c.value.dump();
    EXPECT_DOUBLE_EQ(read->radio_scale, c.scale) << c.value.dump();
    EXPECT_EQ(read->mdt_scale, 1.0);
    EXPECT_EQ(read->phone_scale, 1.0);
  }
}

class Poll : public PttTest {
 protected:
  void SetUp() override {
    PttTest::SetUp();
    ::unsetenv("CORVELIND_RADIO_URL");
    core::prime_site_origin_cache(handle);
    site = core::site_origin();
    site.set_pathname("/select-department");
    site.set_query("return=/mdt&shell=desktop");
  }
  std::vector<std::string> bind_lines() const {
    std::vector<std::string> out;
    for (const auto& line : stderr_lines())
      if (line.find("bind set to") != std::string::npos) out.push_back(line.substr(7));
    return out;
  }
  // The poll thread on a fake clock, its main window answering with a Shift binding.
  void start_poll_thread() {
    platform::testing::set_clock(clock);
    backend->set_eval_answer("main", [](const std::string&) { return result_of({{"ptt", "Shift"}}); });
    input::spawn_ptt_localstorage_poll(handle);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
  }
  // One second passes and the thread's main-thread task runs.
  void one_cycle() {
    clock->advance(1s);
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    backend->pump();
  }
  url::Url site;
  std::shared_ptr<platform::testing::FakeClock> clock = std::make_shared<platform::testing::FakeClock>();
};

TEST_F(Poll, AResultCountsOnlyWhileTheMainWindowShowsTheSite) {
  const std::string result = result_of({{"ptt", "F5"}});
  input::hotkey_poll_callback(handle, result);
  EXPECT_TRUE(bind_lines().empty()) << "no main window";

  open_window("main", site.href());
  input::hotkey_poll_callback(handle, result);
  input::hotkey_poll_callback(handle, result);
  EXPECT_EQ(bind_lines(), (std::vector<std::string>{"[corvelind-ptt/macos] bind set to \"F5\" -> Some(Key(96))"}));

  // An admitted outside page (a sign-in host) has storage of its own: its key is no binding.
  ASSERT_TRUE(backend->page_navigate("main", "https://discord.com/login"));
  input::hotkey_poll_callback(handle, result_of({{"ptt", "MouseButton3"}}));
  ASSERT_TRUE(backend->page_navigate("main", "http://" + site.hostname() + "/select-department"));
  input::hotkey_poll_callback(handle, result_of({{"ptt", "MouseButton4"}}));
  EXPECT_EQ(bind_lines().size(), 1u) << "another scheme is another origin";

  ASSERT_TRUE(backend->page_navigate("main", site.href()));
  input::hotkey_poll_callback(handle, result_of({{"ptt", "MouseButton4"}}));
  EXPECT_EQ(bind_lines().back(), "[corvelind-ptt/macos] bind set to \"MouseButton4\" -> Some(Mouse(3))");
}

TEST_F(Poll, AKeyWithoutTextFailsAloneAndJunkAfterAKeyBindsNothingOfIt) {
  open_window("main", site.href());
  input::hotkey_poll_callback(handle, result_of({{"ptt", "F5"}}));
  backend->clear_journal();

  // The key names a lone surrogate: the binding stays, the scales of the same result apply.
  input::hotkey_poll_callback(handle, Json(R"({"ptt":"\ud800","radioScale":1.3})").dump());
  EXPECT_EQ(story(), (std::vector<std::string>{
                         "[corvelind-desktop] overlay window scales synced (mdt=1.00, radio=1.30, phone=1.00)"}));
  EXPECT_EQ(macos_ptt::current_binding(), macos_ptt::parse_spec("F5"));

  // A quoted F5 with a NUL and junk after it is no key spec: the backquote key takes over.
  input::hotkey_poll_callback(handle, result_of({{"ptt", std::string("\"F5\"\0junk", 9)}}));
  EXPECT_EQ(macos_ptt::current_binding(), macos_ptt::parse_spec("`"));
}

TEST_F(Poll, TheThreadAsksOnlyWhileTheMainWindowShowsTheSite) {
  ASSERT_NO_FATAL_FAILURE(start_poll_thread());

  const struct {
    const char* name;
    std::string shown;
    bool asked;
  } cases[] = {
      {"an admitted sign-in host", "https://discord.com/login", false},
      {"the site's host on another scheme", "http://" + site.hostname() + "/select-department", false},
      {"the site", site.href(), true},
      {"a blank document", "about:blank", false},
  };
  open_window("main", site.href());
  for (const auto& c : cases) {
    ASSERT_TRUE(backend->page_navigate("main", c.shown)) << c.name;
    const std::size_t before = backend->evaluations("main").size();
    one_cycle();
    EXPECT_EQ(backend->evaluations("main").size() - before, c.asked ? 1u : 0u) << c.name;
  }
}

TEST_F(Poll, TheThreadEvaluatesTheScriptInTheMainWindowEverySecond) {
  ASSERT_NO_FATAL_FAILURE(start_poll_thread());

  one_cycle();
  EXPECT_TRUE(backend->journal().empty()) << "no main window: nothing, and no line";

  open_window("main", site.href());
  backend->clear_journal();
  EXPECT_TRUE(backend->evaluations("main").empty()) << "never at once";
  one_cycle();
  EXPECT_EQ(backend->evaluations("main"), (std::vector<std::string>{input::hotkey_poll_script()}));
  EXPECT_EQ(bind_lines(), (std::vector<std::string>{"[corvelind-ptt/macos] bind set to \"Shift\" -> Some(Modifier(131072))"}));

  backend->end_loop();
  backend->clear_journal();
  one_cycle();
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{"stderr [corvelind-desktop] hotkey poll eval_with_callback: "
                                                      "\"runtime error: failed to send message to the webview\""}));
}

TEST_F(Poll, AThreadThatCannotBeCreatedEndsTheProcess) {
  platform::testing::fail_next_thread_spawns(1);
  int status = 0;
  try {
    input::spawn_ptt_localstorage_poll(handle);
  } catch (const ProcessExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, -6);
  EXPECT_EQ(stderr_lines().back().rfind("stderr failed to spawn thread: ", 0), 0u);
}

TEST_F(Poll, ChangesReleaseAHeldPressAndTheLaterResultWins) {
  open_window("main", site.href());
  macos_ptt::set_spec(handle, "`");
  macos_ptt::ptt_press(handle);
  backend->clear_journal();
  input::hotkey_poll_callback(handle, result_of({{"ptt", "F5"}}));
  input::hotkey_poll_callback(handle, result_of({{"ptt", "F6"}}));
  // The first result also applies the scales once; the second repeats them and logs nothing.
  EXPECT_EQ(story(), (std::vector<std::string>{
                         "main stop", "[corvelind-ptt/macos] bind set to \"F5\" -> Some(Key(96))",
                         "[corvelind-desktop] overlay window scales synced (mdt=1.00, radio=1.00, phone=1.00)",
                         "[corvelind-ptt/macos] bind set to \"F6\" -> Some(Key(97))"}));
  EXPECT_EQ(macos_ptt::current_binding(), macos_ptt::parse_spec("F6"));
}

}  // namespace
