// The binding store, the held state and the delivery of presses and releases to the pages.
#include <thread>

#include "fixture.h"
#include "macos_ptt/fatal_lock.h"
#include "macos_ptt/ptt.h"

namespace {

using namespace ptt_test;

class Binding : public PttTest {};

TEST_F(Binding, EachChangeIsOneLineAndAnUnchangedSpecDoesNothing) {
  const std::pair<std::string, std::string> calls[] = {
      {"`", "[corvelind-ptt/macos] bind set to \"`\" -> Some(Key(50))"},
      {"`", ""},
      {" `\t", ""},  // trimmed to the same text
      {"F5", "[corvelind-ptt/macos] bind set to \"F5\" -> Some(Key(96))"},
      {"\u00a0F5 ", ""},
      {"Alt", "[corvelind-ptt/macos] bind set to \"Alt\" -> Some(Modifier(524288))"},
      {"MouseButton4", "[corvelind-ptt/macos] bind set to \"MouseButton4\" -> Some(Mouse(3))"},
      {"KeyA", "[corvelind-ptt/macos] bind set to \"KeyA\" -> Some(Key(50))"},
      {"`", "[corvelind-ptt/macos] bind set to \"`\" -> Some(Key(50))"},  // same binding, other text
      {"", "[corvelind-ptt/macos] bind set to \"\" -> Some(Key(50))"},
      {"  ", ""},
      {"a", "[corvelind-ptt/macos] bind set to \"a\" -> Some(Key(0))"},
      {"A", "[corvelind-ptt/macos] bind set to \"A\" -> Some(Key(0))"},
      {"a\"b\\c\td", "[corvelind-ptt/macos] bind set to \"a\\\"b\\\\c\\td\" -> Some(Key(50))"},
  };
  for (const auto& [spec, line] : calls) {
    backend->clear_journal();
    macos_ptt::set_spec(handle, spec);
    std::vector<std::string> expected;
    if (!line.empty()) expected.push_back("stderr " + line);
    EXPECT_EQ(stderr_lines(), expected) << "spec: " << spec;
  }
  EXPECT_EQ(macos_ptt::current_binding(), macos_ptt::parse_spec("`")) << "the last text does not parse";
}

TEST_F(Binding, NoBindingBeforeTheFirstSpec) { EXPECT_EQ(macos_ptt::current_binding(), std::nullopt); }

TEST_F(Binding, AChangeWhileHeldStopsEveryPageFirst) {
  open_window("main");
  open_window("radio-overlay");
  open_window("gps-hud");
  macos_ptt::set_spec(handle, "`");
  macos_ptt::ptt_press(handle);
  backend->clear_journal();

  macos_ptt::set_spec(handle, "F5");
  auto lines = story();
  ASSERT_EQ(lines.size(), 4u);
  std::vector<std::string> stops(lines.begin(), lines.begin() + 3);
  std::sort(stops.begin(), stops.end());
  EXPECT_EQ(stops, (std::vector<std::string>{"gps-hud stop", "main stop", "radio-overlay stop"}));
  EXPECT_EQ(lines[3], "[corvelind-ptt/macos] bind set to \"F5\" -> Some(Key(96))");

  // Released already: the next release and the next change hand nothing on.
  backend->clear_journal();
  macos_ptt::ptt_release(handle);
  macos_ptt::set_spec(handle, "F6");
  EXPECT_EQ(story(), (std::vector<std::string>{"[corvelind-ptt/macos] bind set to \"F6\" -> Some(Key(97))"}));
}

TEST_F(Binding, AnUnchangedSpecWhileHeldKeepsThePress) {
  open_window("main");
  macos_ptt::set_spec(handle, "F5");
  macos_ptt::ptt_press(handle);
  backend->clear_journal();
  macos_ptt::set_spec(handle, " F5");
  EXPECT_TRUE(story().empty());
  macos_ptt::ptt_release(handle);
  EXPECT_EQ(story(), (std::vector<std::string>{"main stop"}));
}

TEST_F(Binding, TheHeldStateAlternatesAndStartsWithAPress) {
  open_window("main");
  const struct {
    const char* step;
    const char* delivered;
  } steps[] = {
      {"release", nullptr}, {"press", "main start"}, {"press", nullptr}, {"release", "main stop"},
      {"release", nullptr}, {"press", "main start"}, {"release", "main stop"},
  };
  for (const auto& s : steps) {
    backend->clear_journal();
    if (std::string(s.step) == "press")
      macos_ptt::ptt_press(handle);
    else
      macos_ptt::ptt_release(handle);
    std::vector<std::string> expected;
    if (s.delivered) expected.push_back(s.delivered);
    EXPECT_EQ(story(), expected) << s.step;
  }
}

TEST_F(Binding, DeliveryReachesEveryWindowWithOrWithoutMainAndSurvivesAFailingOne) {
  // No window at all: nothing, and no line.
  macos_ptt::dispatch_ptt(handle, true);
  EXPECT_TRUE(backend->journal().empty());

  open_window("radio-overlay");
  open_window("gps-hud");
  open_window("phone-overlay");
  ASSERT_TRUE(handle.get_webview_window("gps-hud")->hide().ok());
  backend->fail_eval("phone-overlay", platform::Error{platform::ErrorKind::Runtime, "webview is gone"});
  backend->clear_journal();
  macos_ptt::dispatch_ptt(handle, true);
  EXPECT_EQ(backend->evaluations("radio-overlay"), (std::vector<std::string>{kStartScript}));
  EXPECT_EQ(backend->evaluations("gps-hud"), (std::vector<std::string>{kStartScript}));
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{
                                "stderr [corvelind-radio] PTT eval on 'phone-overlay' failed: \"webview is gone\""}));
  EXPECT_EQ(std::string(kStartScript).size(), 61u);
  EXPECT_EQ(std::string(kStopScript).size(), 60u);
}

TEST_F(Binding, AReleaseFromAnotherThreadIsQueuedAndDroppedOnceTheLoopHasEnded) {
  open_window("main");
  std::thread([&] { macos_ptt::dispatch_ptt(handle, false); }).join();
  EXPECT_TRUE(backend->evaluations("main").empty()) << "queued, not run";
  backend->pump();
  EXPECT_EQ(backend->evaluations("main"), (std::vector<std::string>{kStopScript}));

  backend->end_loop();
  backend->clear_journal();
  std::thread([&] { macos_ptt::dispatch_ptt(handle, true); }).join();
  EXPECT_TRUE(backend->journal().empty());
}

TEST_F(Binding, ThePagesKeyCommandAnswersNullAfterTheStopAndRefusesAKeyThatIsNoText) {
  open_window("main");
  macos_ptt::set_spec(handle, "`");
  macos_ptt::ptt_press(handle);
  backend->clear_journal();
  auto answer = backend->page_call_wait("main", "https://corvelind.app", "sync_radio_ptt_key",
                                        platform::Json{{"key", " F5 "}, {"extra", 1}});
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->value, platform::Json(nullptr));
  auto lines = story();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "main stop") << "before the answer";
  EXPECT_EQ(lines[1], "[corvelind-ptt/macos] bind set to \"F5\" -> Some(Key(96))");

  for (const auto& args : {platform::Json::object(), platform::Json{{"key", nullptr}}, platform::Json{{"key", 5}},
                           platform::Json{{"key", platform::Json::array()}}}) {
    backend->clear_journal();
    auto refused = backend->page_call_wait("main", "https://corvelind.app", "sync_radio_ptt_key", args);
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->ok) << args.dump();
    EXPECT_TRUE(stderr_lines().empty()) << args.dump();
  }
  EXPECT_EQ(macos_ptt::current_binding(), macos_ptt::parse_spec("F5"));
}

TEST(FatalLock, ALockLeftByAnExceptionEndsTheProcessWithItsText) {
  std::vector<std::string> lines;
  platform::testing::set_stderr_capture([&](std::string_view text) { lines.emplace_back(text); });
  platform::testing::set_exit_hook([](int status) { throw ProcessExit{status}; });
  macos_ptt::FatalLock<int> lock("ptt spec mutex");
  *lock.lock() = 1;
  EXPECT_EQ(*lock.lock(), 1) << "an ordinary unlock leaves it usable";
  try {
    auto held = lock.lock();
    *held = 2;
    throw std::runtime_error("in the middle of a change");
  } catch (const std::runtime_error&) {
  }
  int status = 0;
  try {
    (void)lock.lock();
  } catch (const ProcessExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, -6);
  EXPECT_EQ(lines, (std::vector<std::string>{"ptt spec mutex\n"}));
  platform::testing::set_exit_hook(nullptr);
  platform::testing::set_stderr_capture(nullptr);
}

}  // namespace
