// The system asking the process to end: SIGTERM (the session ends), SIGHUP (its terminal went
// away) and SIGINT (an interrupt). The application is given the chance to end as it ends by
// itself; a process that does not, soon, ends anyway.
#pragma once

#include <chrono>
#include <functional>

namespace platform {

// How long the first request is given before the process is ended anyway.
inline constexpr std::chrono::milliseconds kEndGrace{2000};

// From now on the first request runs `asked`, and kEndGrace later, should the process still
// run, `forced`, which must end it; later requests change nothing. Both run on a thread of the
// watcher's own and are given the first request's signal. Once per process; should the thread
// not start, the signals end the process as they did.
void watch_end_signals(std::function<void(int signal)> asked, std::function<void(int signal)> forced);

}  // namespace platform
