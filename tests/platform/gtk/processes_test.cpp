// The engine's network process as the backend finds it in /proc, under this process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/gtk/gtk_processes.h"

namespace {

using platform::gtk::NetworkProcess;

// A child of this process under the name given (the kernel keeps 15 characters of it), until
// it is killed.
pid_t child_named(const char* name) {
  int named[2];
  if (::pipe(named) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_NAME, name);
    (void)!::write(named[1], "x", 1);
    for (;;) ::pause();
  }
  char done = 0;
  (void)!::read(named[0], &done, 1);
  ::close(named[0]);
  ::close(named[1]);
  return pid;
}

TEST(NetworkProcess, TheOneUnderThisProcessIsFoundAndItsEndIsSeenBeforeItIsReaped) {
  NetworkProcess network;
  const pid_t page = child_named("WebKitWebProcess");
  ASSERT_GT(page, 0);
  EXPECT_EQ(network.current(), 0) << "a web process is not it";
  EXPECT_FALSE(NetworkProcess::ended(0)) << "none ran";

  const pid_t pid = child_named("WebKitNetworkProcess");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(network.current(), pid);
  EXPECT_FALSE(NetworkProcess::ended(pid));

  ::kill(pid, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);  // ended, not reaped
  EXPECT_TRUE(NetworkProcess::ended(pid));
  EXPECT_EQ(network.current(), 0);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(NetworkProcess::ended(pid));

  ::kill(page, SIGKILL);
  ::waitpid(page, nullptr, 0);
}

}  // namespace
