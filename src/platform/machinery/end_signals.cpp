#include "platform/machinery/end_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/diag.h"
#include "platform/fd.h"
#include "platform/runtime.h"

namespace platform {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Written by the handler, read by the watcher: the handler may do nothing more than this.
int g_signal_write = -1;

void on_end_signal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  (void)!::write(g_signal_write, &byte, 1);
  errno = saved;
}

void set_handler(void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kEndSignals) ::sigaction(signal, &action, nullptr);
}

// The next signal written, waiting at most `bound` (for ever without one); 0 when none came.
int next_signal(int fd, std::optional<std::chrono::milliseconds> bound) {
  const auto end = std::chrono::steady_clock::now() + bound.value_or(std::chrono::milliseconds(0));
  for (;;) {
    int wait = -1;
    if (bound) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) + 1 : 0;
    }
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, wait);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return 0;
    unsigned char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return 0;
  }
}

std::string name_of(int signal) {
  const char* abbrev = ::sigabbrev_np(signal);
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

}  // namespace

void watch_end_signals(std::function<void(int signal)> asked, std::function<void(int signal)> forced) {
  if (g_signal_write >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    diag::eprintln(std::string("[platform] cannot watch for the system's end requests: ") + std::strerror(errno));
    return;
  }
  // Never blocks the handler: a request that finds the pipe full is one among many already there.
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  g_signal_write = fds[1];
  set_handler(on_end_signal);
  auto read_end = std::make_shared<Fd>(fds[0]);
  auto started = spawn_detached(
      ThreadSpec{std::string("end-signals"), std::nullopt},
      [read_end, asked = std::move(asked), forced = std::move(forced)] {
        const int first = next_signal(read_end->get(), std::nullopt);
        if (!first) return;
        asked(first);
        // A later request changes nothing: the first one's end is under way, and a session that
        // ends sends SIGHUP right behind SIGTERM.
        const auto until = std::chrono::steady_clock::now() + kEndGrace;
        for (auto left = kEndGrace; left.count() > 0;
             left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()))
          (void)next_signal(read_end->get(), left);
        diag::eprintln("[platform] still running " + std::to_string(kEndGrace.count()) + " ms after " +
                       name_of(first) + ": ending at once");
        forced(first);
      });
  if (!started.ok()) {
    set_handler(SIG_DFL);
    diag::eprintln("[platform] cannot watch for the system's end requests: " + started.error().display());
  }
}

}  // namespace platform
