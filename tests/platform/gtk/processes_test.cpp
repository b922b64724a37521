// The engine's network process as the backend finds it in /proc, under this process: by the
// program it runs, never by a name another program may bear, and never one the backend started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/gtk/gtk_processes.h"

namespace {

using platform::gtk::NetworkProcess;
namespace fs = std::filesystem;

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

// A child of this process running the program (a copy of sleep), once it runs it.
pid_t child_running(const fs::path& program) {
  int started[2];
  if (::pipe2(started, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(started[0]);
    const char* argv[] = {program.c_str(), "infinity", nullptr};
    ::execv(program.c_str(), const_cast<char**>(argv));
    ::_exit(127);
  }
  ::close(started[1]);
  char none = 0;
  (void)!::read(started[0], &none, 1);  // the end of the pipe at the exec
  ::close(started[0]);
  return pid;
}

void end(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The engine's program, and another of the same name elsewhere.
struct Programs {
  fs::path dir = fs::temp_directory_path() / ("corvelind-processes-" + std::to_string(::getpid()));
  fs::path engine = dir / "engine" / "WebKitNetworkProcess";
  fs::path other = dir / "other" / "WebKitNetworkProcess";
  Programs() {
    for (const auto& program : {engine, other}) {
      fs::create_directories(program.parent_path());
      fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    }
  }
  ~Programs() { fs::remove_all(dir); }
};

TEST(NetworkProcess, IsTheEnginesProgramWhereItsLibraryIsInstalled) {
  const fs::path program = platform::gtk::engine_network_program();
  EXPECT_EQ(program.filename(), "WebKitNetworkProcess");
  EXPECT_TRUE(fs::exists(program)) << program;
}

TEST(NetworkProcess, TheOneUnderThisProcessIsFoundAndItsEndIsSeenBeforeItIsReaped) {
  Programs programs;
  NetworkProcess network(programs.engine);
  const pid_t page = child_named("WebKitWebProcess");
  ASSERT_GT(page, 0);
  EXPECT_EQ(network.current(), 0) << "a web process is not it";
  EXPECT_FALSE(network.ended(0)) << "none ran";

  const pid_t pid = child_running(programs.engine);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(network.current(), pid);
  EXPECT_FALSE(network.ended(pid));

  ::kill(pid, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);  // ended, not reaped
  EXPECT_TRUE(network.ended(pid));
  EXPECT_EQ(network.current(), 0);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(network.ended(pid));
  end(page);
}

TEST(NetworkProcess, NoOtherProgramOfItsNameNorOneTheBackendStartedIsTakenForIt) {
  Programs programs;
  NetworkProcess network(programs.engine);
  const pid_t named = child_named("WebKitNetworkProcess");
  const pid_t other = child_running(programs.other);
  ASSERT_GT(named, 0);
  ASSERT_GT(other, 0);
  EXPECT_EQ(network.current(), 0) << "of its name, but not the engine's program";

  // The browser opener's, whatever it runs.
  const pid_t opener = child_running(programs.engine);
  ASSERT_GT(opener, 0);
  platform::gtk::started_by_backend(opener);
  EXPECT_EQ(network.current(), 0) << "started by the backend";

  const pid_t engines = child_running(programs.engine);
  ASSERT_GT(engines, 0);
  EXPECT_EQ(network.current(), engines);
  for (pid_t pid : {named, other, opener, engines}) end(pid);
  platform::gtk::reaped_by_backend(opener);
}

}  // namespace
