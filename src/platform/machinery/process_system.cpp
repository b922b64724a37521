// The program's edge to the process: the system itself, with nothing in between.
#include <unistd.h>

#include <cstdlib>

#include "platform/diag.h"
#include "platform/machinery/process_edge.h"

namespace platform::process_edge {

std::shared_ptr<Clock> clock() {
  // Never destroyed: threads that live as long as the process sleep on it while it exits.
  static const auto* system = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
  return *system;
}

int create_thread(pthread_t* thread, const pthread_attr_t* attr, void* (*entry)(void*), void* arg) {
  return ::pthread_create(thread, attr, entry, arg);
}

void write_stderr(std::string_view text) { (void)diag::write_all(STDERR_FILENO, text); }

void exit(int status) { std::_Exit(status); }

void abort() { std::abort(); }

}  // namespace platform::process_edge
