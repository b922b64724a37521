// Where the machinery meets the process's system: its clock, the threads it starts, standard
// error and its end. The program links the system's own (process_system.cpp); a test binary
// links the test support's in its place (platform/testing/), which its tests steer, so that
// nothing of the program looks for a test.
#pragma once

#include <pthread.h>

#include <chrono>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/runtime.h"

namespace platform::process_edge {

// The clock of the system: the process's unless a test puts another in its place.
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point system_now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point steady_now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

// The process clock; held by its reader, so that a swap never frees a clock in use.
std::shared_ptr<Clock> clock();
// Starts a thread as pthread_create does: 0, or the error number.
int create_thread(pthread_t* thread, const pthread_attr_t* attr, void* (*entry)(void*), void* arg);
// Writes all of the text to standard error; diag's lock keeps lines whole.
void write_stderr(std::string_view text);
// Ends the process with the status, or as an abort.
[[noreturn]] void exit(int status);
[[noreturn]] void abort();

}  // namespace platform::process_edge
