#include "platform/diag.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace platform::diag {

namespace {
struct Sink {
  std::mutex mutex;
  std::function<void(std::string_view)> capture;
  std::function<void(int)> exit_hook;
};
// Never destroyed: threads that live as long as the process may print while it exits.
Sink& sink() {
  static Sink* s = new Sink();
  return *s;
}
}  // namespace

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void write_stderr(std::string_view text) {
  std::lock_guard lock(sink().mutex);
  if (sink().capture) {
    sink().capture(text);
    return;
  }
  // One write per line keeps lines whole when threads print at once.
  (void)write_all(STDERR_FILENO, text);
}

void set_stderr_capture(std::function<void(std::string_view)> capture) {
  std::lock_guard lock(sink().mutex);
  sink().capture = std::move(capture);
}

void set_exit_hook(std::function<void(int)> hook) {
  std::lock_guard lock(sink().mutex);
  sink().exit_hook = std::move(hook);
}

void exit_process(int status) {
  std::function<void(int)> hook;
  {
    std::lock_guard lock(sink().mutex);
    hook = sink().exit_hook;
  }
  if (hook) hook(status);
  std::_Exit(status);
}

void abort_process(std::string_view fatal_text) {
  write_stderr(std::string(fatal_text) + "\n");
  std::function<void(int)> hook;
  {
    std::lock_guard lock(sink().mutex);
    hook = sink().exit_hook;
  }
  if (hook) hook(-6);  // tests see the abort as status -6 (SIGABRT)
  std::abort();
}

}  // namespace platform::diag
