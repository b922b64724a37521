// The system's requests that the process end: each one is the application's to answer, and a
// process that does not end soon after is ended, whatever came meanwhile. Each case runs in a
// process of its own, since the watch is once per process.
#include "platform/machinery/end_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

using namespace platform;

namespace {

[[noreturn]] void wait_for_the_end() {
  for (;;) ::pause();
}

struct EndSignals : ::testing::Test {
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(EndSignals, EachRequestIsTheApplicationsToAnswer) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    EXPECT_EXIT(
        {
          watch_end_signals([](int asked) { std::_Exit(asked); }, [](int) { std::_Exit(100); });
          ::raise(signal);
          wait_for_the_end();
        },
        ::testing::ExitedWithCode(signal), "")
        << signal;
  }
}

TEST_F(EndSignals, AProcessStillRunningAfterTheGraceIsEndedWhateverCameMeanwhile) {
  static std::chrono::steady_clock::time_point asked_at;
  EXPECT_EXIT(
      {
        watch_end_signals(
            [](int) {
              asked_at = std::chrono::steady_clock::now();
              ::raise(SIGHUP);  // the session's SIGHUP right behind its SIGTERM
            },
            [](int signal) {
              // Not ended by the second request, and given the first one's signal.
              std::_Exit(std::chrono::steady_clock::now() - asked_at >= kEndGrace ? signal : 100);
            });
        ::raise(SIGTERM);
        wait_for_the_end();
      },
      ::testing::ExitedWithCode(SIGTERM), "still running 2000 ms after SIGTERM: ending at once");
}

}  // namespace
