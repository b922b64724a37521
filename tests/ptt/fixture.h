// A headless application for the push-to-talk tests, with the stand-in of the Mac layer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "platform/app.h"
#include "platform/diag.h"
#include "platform/headless/headless.h"
#include "platform/macos.h"
#include "platform/runtime.h"

namespace ptt_test {

namespace macos = platform::macos;

// What the exit hook throws, so that a fatal path can be followed in-process.
struct ProcessExit {
  int status;
};

inline constexpr const char* kStartScript = "window.dispatchEvent(new CustomEvent(\"mdt-radio-ptt-start\"));";
inline constexpr const char* kStopScript = "window.dispatchEvent(new CustomEvent(\"mdt-radio-ptt-stop\"));";

inline macos::InputEvent key_down(std::int64_t code, std::int64_t autorepeat = 0) {
  return {macos::kEventKeyDown, code, autorepeat, 0, 0};
}
inline macos::InputEvent key_up(std::int64_t code) { return {macos::kEventKeyUp, code, 0, 0, 0}; }
inline macos::InputEvent flags_changed(std::int64_t code, std::uint64_t flags) {
  return {macos::kEventFlagsChanged, code, 0, 0, flags};
}
inline macos::InputEvent mouse_down(std::int64_t button) { return {macos::kEventOtherMouseDown, 0, 0, button, 0}; }
inline macos::InputEvent mouse_up(std::int64_t button) { return {macos::kEventOtherMouseUp, 0, 0, button, 0}; }

class PttTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = platform::headless::install();
    macos::standin::reset();
    platform::diag::set_exit_hook([](int status) { throw ProcessExit{status}; });
    platform::Builder builder;
    builder.invoke_handler(core::handle_shell_command);
    auto app = builder.build(context());
    ASSERT_TRUE(app.ok());
    backend->make_current_thread_main();
    handle = app->handle();
  }
  void TearDown() override {
    backend->settle();
    platform::diag::set_exit_hook(nullptr);
  }

  static platform::AppContext context() {
    platform::AppContext c;
    c.identifier = "app.corvelind.test";
    c.product_name = "Corvelind";
    c.version = "0.1.60";
    // Every page call is admitted: these tests are about what comes after the access check.
    c.authority = [](const platform::AccessRequest&) { return platform::AccessDecision{true, 1}; };
    return c;
  }

  void open_window(const std::string& label, const std::string& url = "https://corvelind.app/mdt?shell=desktop") {
    platform::WindowOptions options;
    options.label = label;
    options.url = url;
    ASSERT_TRUE(handle.build_window(options).ok());
  }

  std::vector<std::string> stderr_lines() const { return backend->journal_with("stderr "); }
  // The page events of every window and the log lines, in the order they happened.
  std::vector<std::string> story() const {
    std::vector<std::string> lines;
    for (const auto& entry : backend->journal()) {
      if (entry.rfind("stderr ", 0) == 0) {
        lines.push_back(entry.substr(7));
      } else if (entry.rfind("eval ", 0) == 0) {
        auto space = entry.find(' ', 5);
        auto script = entry.substr(space + 1);
        auto label = entry.substr(5, space - 5);
        if (script == kStartScript) lines.push_back(label + " start");
        else if (script == kStopScript) lines.push_back(label + " stop");
      }
    }
    return lines;
  }

  std::shared_ptr<platform::headless::HeadlessBackend> backend;
  platform::AppHandle handle;
};

}  // namespace ptt_test
