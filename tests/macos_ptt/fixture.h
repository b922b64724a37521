// The push-to-talk tests over the shared headless fixture: the shell's dispatcher, the Mac
// layer's input events, and the story of page events and log lines.
#pragma once

#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "platform/macos.h"
#include "support/headless_fixture.h"

namespace ptt_test {

namespace macos = platform::macos;

using test_support::ProcessExit;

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

class PttTest : public test_support::HeadlessFixture {
 protected:
  void SetUp() override {
    HeadlessFixture::SetUp();
    platform::Builder builder;
    builder.invoke_handler(core::handle_shell_command);
    ASSERT_TRUE(start(std::move(builder)).valid());
  }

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
};

}  // namespace ptt_test
