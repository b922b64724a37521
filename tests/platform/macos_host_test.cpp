// The Mac layer on this system as the program runs it: trust and taps follow the input a
// backend hands over, and a missing dialog helper falls to the backend's presenter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/macos.h"

namespace macos = platform::macos;

namespace {

// An input whose events the test hands in; it can be unable to open, as without a display.
struct FakeInput : macos::SystemInput {
  explicit FakeInput(bool opens, std::function<void(const macos::InputEvent&)>* deliver)
      : opens_(opens), deliver_(deliver) {}
  bool open() override { return opens_; }
  void attach(std::function<void(const macos::InputEvent&)> deliver) override { *deliver_ = std::move(deliver); }
  bool opens_;
  std::function<void(const macos::InputEvent&)>* deliver_;
};

struct MacHost : ::testing::Test {
  std::function<void(const macos::InputEvent&)> deliver;
  void TearDown() override {
    macos::set_system_input(nullptr);
    macos::set_dialog_presenter(nullptr);
  }
  void give_input(bool opens) {
    macos::set_system_input([this, opens] { return std::make_unique<FakeInput>(opens, &deliver); });
  }
};

TEST_F(MacHost, TrustAndTheTapFollowTheInputABackendGives) {
  struct Case {
    const char* name;
    std::optional<bool> input;  // none given, or one that opens or not
    bool trusted;
    bool tap;
  };
  const Case cases[] = {
      {"no input", std::nullopt, false, false},
      {"an input that opens", true, true, true},
      {"an input without a display", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    macos::set_system_input(nullptr);
    if (c.input) give_input(*c.input);
    EXPECT_EQ(macos::accessibility_trusted(), c.trusted);
    EXPECT_EQ(macos::accessibility_trusted_with_prompt(true), c.trusted) << "no prompt changes it";
    auto tap = macos::event_tap_create(macos::event_mask_bit(macos::kEventKeyDown), [](std::uint32_t, macos::EventRef) {
      return true;
    });
    EXPECT_EQ(tap != nullptr, c.tap);
  }
}

TEST_F(MacHost, AnInstalledTapObservesTheInputItsTypesOnlyWhileEnabled) {
  give_input(true);
  std::vector<std::int64_t> seen;
  auto tap = macos::event_tap_create(macos::event_mask_bit(macos::kEventKeyDown),
                                     [&](std::uint32_t, macos::EventRef event) {
                                       seen.push_back(macos::event_integer_field(event, macos::kFieldKeyboardKeycode));
                                       return true;
                                     });
  ASSERT_TRUE(tap);
  auto source = macos::run_loop_source_create(tap);
  ASSERT_TRUE(source);
  macos::run_loop_add_source_to_current(source);
  ASSERT_TRUE(deliver) << "the input was not attached";
  source.reset();  // the run loop keeps it

  deliver({macos::kEventKeyDown, 1, 0, 0, 0});  // not enabled yet
  macos::event_tap_enable(tap, true);
  deliver({macos::kEventKeyDown, 2, 0, 0, 0});
  deliver({macos::kEventKeyUp, 3, 0, 0, 0});  // not in the mask
  macos::event_tap_enable(tap, false);
  deliver({macos::kEventKeyDown, 4, 0, 0, 0});
  EXPECT_EQ(seen, (std::vector<std::int64_t>{2}));
}

TEST_F(MacHost, WithoutTheHelperProgramTheBackendsPresenterShowsTheDialog) {
  // No helper program on the path, whatever this machine has.
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  ::setenv("PATH", "/nonexistent", 1);
  const std::vector<std::string> args = {"-e", "display dialog \"x\""};

  auto without = macos::run_osascript(args);
  ASSERT_FALSE(without.ok()) << "nothing can show it";
  EXPECT_EQ(without.error().display(), "osascript: No such file or directory");

  std::vector<std::vector<std::string>> presented;
  macos::set_dialog_presenter([&](const std::vector<std::string>& a) { presented.push_back(a); });
  EXPECT_TRUE(macos::run_osascript(args).ok());
  EXPECT_EQ(presented, (std::vector<std::vector<std::string>>{args}));
  ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
