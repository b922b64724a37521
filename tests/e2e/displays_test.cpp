// The tests' own servers and children: ctest starts many tests at once, and each must have a
// display that no other test's programs share, and leave nothing running when it is killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

TEST(TestDisplays, ServersStartedAtOnceEachHaveADisplayOfTheirOwn) {
  e2e::TempDir dir;
  // Started from one process, they all try the same numbers first: the closest race there is.
  constexpr std::size_t kAtOnce = 6;
  std::vector<std::unique_ptr<e2e::XServer>> servers(kAtOnce);
  {
    std::vector<std::jthread> starts;
    for (std::size_t i = 0; i < kAtOnce; ++i)
      starts.emplace_back([&, i] {
        servers[i] = std::make_unique<e2e::XServer>(dir.path / ("xvfb-" + std::to_string(i) + ".log"), 64, 64);
      });
  }
  std::set<std::string> displays;
  for (const auto& server : servers) {
    ASSERT_FALSE(server->display().empty());
    displays.insert(server->display());
  }
  EXPECT_EQ(displays.size(), kAtOnce);
}

// A test killed midway (a timeout, an interrupt) takes its children with it; a program that
// cannot be started is no child.
TEST(TestChildren, EndWithTheTestThatStartedThem) {
  e2e::TempDir dir;
  EXPECT_EQ(e2e::Child({"/nonexistent/program"}, {}, dir.path / "none.log").pid(), -1);

  int told[2];
  ASSERT_EQ(::pipe(told), 0);
  const pid_t test = ::fork();
  if (test == 0) {
    e2e::Child sleeper({"/bin/sleep", "600"}, {}, dir.path / "sleep.log");
    const pid_t pid = sleeper.pid();
    (void)!::write(told[1], &pid, sizeof pid);
    ::pause();
    ::_exit(0);
  }
  ::close(told[1]);
  pid_t sleeper = -1;
  ASSERT_EQ(::read(told[0], &sleeper, sizeof sleeper), ssize_t(sizeof sleeper));
  ::close(told[0]);
  ASSERT_GT(sleeper, 0);
  auto stat = e2e::process_stat(sleeper);
  ASSERT_TRUE(stat && stat->state != 'Z');
  ::kill(test, SIGKILL);
  ::waitpid(test, nullptr, 0);
  EXPECT_TRUE(e2e::eventually([&] {
    auto now = e2e::process_stat(sleeper);
    return !now || now->state == 'Z';
  })) << "the killed test's child is still running";
}

}  // namespace
