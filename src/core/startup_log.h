// The start-up log file and the fatal dialogs.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/app.h"

namespace core {

void append_startup_log(const platform::AppHandle& app, const std::string& message);
// The timestamp of a log line ("seconds.millis", "0" before 1970) for a wall-clock time.
std::string startup_log_timestamp(std::chrono::system_clock::time_point now);
// A FATAL line, then the blocking dialog; returns once it is dismissed.
void show_fatal_startup_error(const std::string& message);
// The dialog helper's arguments for a message.
std::vector<std::string> fatal_dialog_arguments(const std::string& message);
std::string startup_failure_text(const std::string& error_text);
std::string window_open_failure_text(const std::string& error_text);

}  // namespace core
