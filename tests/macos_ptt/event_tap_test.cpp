// The event tap over the Mac layer's stand-in, its start-up with the one prompt, and the
// retry thread on the fake clock.
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "fixture.h"
#include "macos_ptt/ptt.h"

namespace {

using namespace ptt_test;
using namespace std::chrono_literals;
namespace standin = test_support::macos_standin;

const std::string kBind = "stderr [corvelind-ptt/macos] bind set to \"`\" -> Some(Key(50))";
const std::string kActive = "stderr [corvelind-ptt/macos] event tap active on main run loop (PTT keys swallowed)";
const std::string kNoSource = "stderr [corvelind-ptt/macos] failed to create run-loop source";
const std::string kRetry = "stderr [corvelind-ptt/macos] initial tap install failed \u2014 retry thread started";
const std::string kTrusted = "stderr [corvelind-ptt/macos] accessibility trusted (exe: /opt/corvelind/corvelind)";
const std::string kNotTrusted =
    "stderr [corvelind-ptt/macos] accessibility not trusted yet (exe: /opt/corvelind/corvelind) \u2014 showing "
    "one-time prompt";

class Tap : public PttTest {
 protected:
  void SetUp() override {
    PttTest::SetUp();
    clock = std::make_shared<platform::testing::FakeClock>();
    platform::testing::set_clock(clock);
    backend->set_executable_path(std::filesystem::path("/opt/corvelind/corvelind"));
    open_window("main");
    backend->clear_journal();
  }

  // One pass of the retry thread: its sleep ends, it asks for trust, and it sleeps again.
  void next_pass(std::chrono::nanoseconds step = 5s) {
    const int before = standin::trust_queries();
    clock->advance(step);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((standin::trust_queries() == before || clock->sleepers() == 0) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_GT(standin::trust_queries(), before) << "the retry thread did not wake";
  }
  bool retry_thread_sleeps() { return clock->wait_for_sleepers(1, 300ms); }

  std::shared_ptr<platform::testing::FakeClock> clock;
};

TEST_F(Tap, InstallsOnceTrustedWithTheFiveEventTypesOnThisThreadsLoop) {
  EXPECT_FALSE(macos_ptt::install_event_tap(handle)) << "refused while not trusted";
  EXPECT_TRUE(stderr_lines().empty());
  EXPECT_EQ(standin::taps_alive(), 0);

  standin::set_trusted(true);
  EXPECT_TRUE(macos_ptt::install_event_tap(handle));
  EXPECT_TRUE(macos_ptt::install_event_tap(handle)) << "installed already";
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{kActive}));
  EXPECT_EQ(standin::taps_alive(), 1);
  EXPECT_TRUE(standin::tap_enabled());
  EXPECT_TRUE(standin::source_added_on_this_thread());
  EXPECT_EQ(standin::tap_event_mask(), 0x6001C00u);
}

TEST_F(Tap, AFailedRunLoopSourceLeavesNoTapAndALaterCallStartsOver) {
  standin::set_trusted(true);
  standin::fail_source_create(true);
  EXPECT_FALSE(macos_ptt::install_event_tap(handle));
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{kNoSource}));
  EXPECT_EQ(standin::taps_alive(), 0);
  EXPECT_FALSE(standin::tap_installed());
  standin::fail_source_create(false);
  EXPECT_TRUE(macos_ptt::install_event_tap(handle));
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{kNoSource, kActive}));
}

TEST_F(Tap, TheTapJudgesEventsAndComesBackOnWhenTheSystemSwitchesItOff) {
  standin::set_trusted(true);
  macos_ptt::set_spec(handle, "`");
  ASSERT_TRUE(macos_ptt::install_event_tap(handle));
  backend->clear_journal();

  EXPECT_EQ(standin::inject(key_down(50)), true);
  EXPECT_EQ(standin::inject(key_down(0)), false);
  for (auto reason : {macos::kEventTapDisabledByTimeout, macos::kEventTapDisabledByUserInput}) {
    EXPECT_EQ(standin::disable_tap(reason), false) << "the notification passes";
    EXPECT_TRUE(standin::tap_enabled());
  }
  EXPECT_EQ(standin::inject(key_up(50)), true);
  EXPECT_EQ(story(), (std::vector<std::string>{"main start", "main stop"})) << "the notifications change nothing";
}

TEST_F(Tap, StartUpTrustedInstallsAtOnceWithoutPromptOrRetryThread) {
  standin::set_trusted(true);
  macos_ptt::spawn_event_tap(handle);
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{kBind, kTrusted, kActive}));
  EXPECT_EQ(standin::prompt_count(), 0);
  EXPECT_FALSE(retry_thread_sleeps());

  backend->clear_journal();
  macos_ptt::spawn_event_tap(handle);
  EXPECT_TRUE(backend->journal().empty()) << "once per process";
}

TEST_F(Tap, StartUpUntrustedPromptsOnceAndTheRetryInstallsWithinAPassOfTheGrant) {
  macos_ptt::spawn_event_tap(handle);
  EXPECT_EQ(stderr_lines(),
            (std::vector<std::string>{kBind, kNotTrusted,
                                      "stderr [corvelind-ptt/macos] after one-time prompt, trusted = false", kRetry}));
  EXPECT_EQ(standin::prompt_count(), 1);
  ASSERT_TRUE(retry_thread_sleeps());

  // Not at once: nothing before the first 5 s are over.
  const int queries = standin::trust_queries();
  clock->advance(4s);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(standin::trust_queries(), queries);
  next_pass(1s);
  backend->clear_journal();
  next_pass();
  EXPECT_EQ(backend->queued(), 0u) << "not trusted: nothing posted";

  standin::set_trusted(true);
  next_pass();
  EXPECT_EQ(backend->pump(), 1u);
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{kActive}));

  // It goes on posting while trusted; every attempt finds the tap installed.
  next_pass();
  EXPECT_EQ(backend->pump(), 1u);
  standin::set_trusted(false);
  next_pass();
  EXPECT_EQ(backend->pump(), 0u);
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{kActive}));
  EXPECT_EQ(standin::taps_alive(), 1);
  EXPECT_EQ(standin::prompt_count(), 1) << "the retry thread never prompts";
}

TEST_F(Tap, StartUpTrustedWithoutRunLoopSourceRetriesEveryPass) {
  standin::set_trusted(true);
  standin::fail_source_create(true);
  macos_ptt::spawn_event_tap(handle);
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{kBind, kTrusted, kNoSource, kRetry}));
  ASSERT_TRUE(retry_thread_sleeps());
  backend->clear_journal();
  next_pass();
  backend->pump();
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{kNoSource}));
  standin::fail_source_create(false);
  next_pass();
  backend->pump();
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{kNoSource, kActive}));
}

TEST_F(Tap, ARefusedPostAtStartUpIsReportedAndTheRetryThreadTakesOver) {
  standin::set_trusted(true);
  backend->fail_posting(true);
  std::thread([&] { macos_ptt::spawn_event_tap(handle); }).join();
  auto lines = stderr_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], kBind);
  EXPECT_EQ(lines[1], kTrusted);
  EXPECT_THAT(lines[2], ::testing::StartsWith("stderr [corvelind-ptt/macos] run_on_main_thread failed: \""));
  ASSERT_TRUE(retry_thread_sleeps());

  // A refused post of the retry thread is dropped silently; the next one gets through.
  backend->clear_journal();
  next_pass();
  EXPECT_EQ(backend->queued(), 0u);
  backend->fail_posting(false);
  next_pass();
  backend->pump();
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{kActive}));
}

TEST_F(Tap, AnUnknownExecutableIsShownAsSuch) {
  standin::set_trusted(true);
  backend->set_executable_path(platform::Error{platform::ErrorKind::Io, "gone"});
  macos_ptt::spawn_event_tap(handle);
  EXPECT_EQ(stderr_lines()[1], "stderr [corvelind-ptt/macos] accessibility trusted (exe: <unknown>)");
}

TEST_F(Tap, ARetryThreadThatCannotBeCreatedEndsTheProcess) {
  platform::testing::fail_next_thread_spawns(1);
  int status = 0;
  try {
    macos_ptt::spawn_event_tap(handle);
  } catch (const ProcessExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, -6);
  EXPECT_THAT(stderr_lines().back(), ::testing::StartsWith("stderr failed to spawn thread: "));
}

}  // namespace
