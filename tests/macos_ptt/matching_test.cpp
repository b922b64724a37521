// The verdict on tapped events, and what the pages receive from a run of them.
#include "fixture.h"
#include "macos_ptt/ptt.h"

namespace {

using namespace ptt_test;

constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kCommand = 0x100000;

class Matching : public PttTest {
 protected:
  void SetUp() override {
    PttTest::SetUp();
    open_window("main");
    open_window("radio-overlay");
  }
  bool judge(const macos::InputEvent& event) { return macos_ptt::handle_event(handle, event.type, &event); }
  // The deliveries that reached the main window, in order.
  std::vector<std::string> main_deliveries() {
    std::vector<std::string> out;
    for (const auto& line : story())
      if (line.rfind("main ", 0) == 0) out.push_back(line.substr(5));
    return out;
  }
};

TEST_F(Matching, NoBindingPassesEverything) {
  for (const auto& e : {key_down(50), key_up(50), flags_changed(56, kShift), mouse_down(2), mouse_up(2)})
    EXPECT_FALSE(judge(e));
  EXPECT_TRUE(main_deliveries().empty());
}

TEST_F(Matching, DecisionTable) {
  struct Case {
    const char* name;
    const char* spec;
    macos::InputEvent event;
    bool swallow;
    const char* delivered;  // from the released state
  };
  const Case cases[] = {
      {"key down", "`", key_down(50), true, "start"},
      {"key down with modifiers held", "`", {macos::kEventKeyDown, 50, 0, 0, kShift | kCommand}, true, "start"},
      {"repeated key down passes", "`", key_down(50, 1), false, nullptr},
      {"key up", "`", key_up(50), true, nullptr},
      {"other key down", "`", key_down(0), false, nullptr},
      {"other key up", "`", key_up(0), false, nullptr},
      {"flags changed with the key's code", "CapsLock", flags_changed(57, 0x10000), false, nullptr},
      {"mouse down for a key", "`", mouse_down(2), false, nullptr},
      {"left shift down", "Shift", flags_changed(56, kShift), true, "start"},
      {"right shift down", "ShiftLeft", flags_changed(60, kShift), true, "start"},
      {"shift up", "Shift", flags_changed(56, 0), true, nullptr},
      {"command key while shift is bound", "Shift", flags_changed(55, kShift | kCommand), false, nullptr},
      {"key down for a modifier", "Shift", {macos::kEventKeyDown, 56, 0, 0, kShift}, false, nullptr},
      {"right command", "Cmd", flags_changed(54, kCommand), true, "start"},
      {"left option", "Alt", flags_changed(58, 0x80000), true, "start"},
      {"right control", "Ctrl", flags_changed(62, 0x40000), true, "start"},
      {"mouse down", "MouseButton3", mouse_down(2), true, "start"},
      {"mouse up", "MouseButton3", mouse_up(2), true, nullptr},
      {"other button", "MouseButton3", mouse_down(3), false, nullptr},
      {"key down for a button", "MouseButton3", key_down(2), false, nullptr},
      {"fifth button", "MouseButton5", mouse_down(4), true, "start"},
  };
  for (const auto& c : cases) {
    macos_ptt::set_spec(handle, c.spec);
    macos_ptt::ptt_release(handle);
    backend->clear_journal();
    EXPECT_EQ(judge(c.event), c.swallow) << c.name;
    std::vector<std::string> expected;
    if (c.delivered) expected.push_back(c.delivered);
    EXPECT_EQ(main_deliveries(), expected) << c.name;
  }
}

// Every key of every modifier, by its Mac code: each one presses and releases its own
// binding, and passes under the others, even with their flag in the event.
TEST_F(Matching, EachOfTheEightModifierKeysServesItsModifierAlone) {
  struct Modifier {
    const char* spec;
    std::uint64_t mask;
    std::int64_t left;
    std::int64_t right;
  };
  const Modifier modifiers[] = {
      {"Shift", kShift, 56, 60},
      {"Control", 0x40000, 59, 62},
      {"Option", 0x80000, 58, 61},
      {"Command", kCommand, 55, 54},
  };
  for (const auto& bound : modifiers) {
    macos_ptt::set_spec(handle, bound.spec);
    for (const auto code : {bound.left, bound.right}) {
      backend->clear_journal();
      EXPECT_TRUE(judge(flags_changed(code, bound.mask))) << bound.spec << " key " << code;
      EXPECT_TRUE(judge(flags_changed(code, 0))) << bound.spec << " key " << code;
      EXPECT_EQ(main_deliveries(), (std::vector<std::string>{"start", "stop"})) << bound.spec << " key " << code;
    }
    backend->clear_journal();
    for (const auto& other : modifiers) {
      if (other.mask == bound.mask) continue;
      for (const auto code : {other.left, other.right}) {
        EXPECT_FALSE(judge(flags_changed(code, other.mask | bound.mask))) << bound.spec << " under key " << code;
        EXPECT_FALSE(judge(flags_changed(code, 0))) << bound.spec << " under key " << code;
      }
    }
    EXPECT_TRUE(main_deliveries().empty()) << bound.spec;
  }
}

TEST_F(Matching, KeySequences) {
  struct Step {
    macos::InputEvent event;
    bool swallow;
  };
  struct Sequence {
    const char* name;
    const char* spec;
    std::vector<Step> steps;
    std::vector<std::string> delivered;
  };
  const Sequence sequences[] = {
      {"up before any down", "`", {{key_up(50), true}}, {}},
      {"down, repeats, up", "`",
       {{key_down(50), true}, {key_down(50, 1), false}, {key_down(50, 1), false}, {key_up(50), true}},
       {"start", "stop"}},
      {"a second plain down is one press", "`",
       {{key_down(50), true}, {key_down(50), true}, {key_up(50), true}, {key_up(50), true}},
       {"start", "stop"}},
      {"both shift keys", "Shift",
       {{flags_changed(56, kShift), true},
        {flags_changed(60, kShift), true},
        {flags_changed(56, kShift), true},  // left up: the right one still holds the flag
        {flags_changed(60, 0), true}},
       {"start", "stop"}},
      {"quick press and release twice", "MouseButton4",
       {{mouse_down(3), true}, {mouse_up(3), true}, {mouse_down(3), true}, {mouse_up(3), true}},
       {"start", "stop", "start", "stop"}},
  };
  for (const auto& s : sequences) {
    macos_ptt::set_spec(handle, s.spec);
    backend->clear_journal();
    for (const auto& step : s.steps) EXPECT_EQ(judge(step.event), step.swallow) << s.name;
    EXPECT_EQ(main_deliveries(), s.delivered) << s.name;
    EXPECT_EQ(backend->evaluations("radio-overlay").size(), backend->evaluations("main").size()) << s.name;
  }
}

TEST_F(Matching, ARebindWhileHeldReleasesOnceAndTheOldKeyGoesOn) {
  macos_ptt::set_spec(handle, "`");
  backend->clear_journal();
  EXPECT_TRUE(judge(key_down(50)));
  macos_ptt::set_spec(handle, "F5");
  EXPECT_FALSE(judge(key_up(50))) << "no longer the bound key";
  EXPECT_EQ(main_deliveries(), (std::vector<std::string>{"start", "stop"}));

  // The same key under another text: released at the store, its up swallowed with nothing
  // delivered, its repeats still passing, its next down a new press.
  macos_ptt::set_spec(handle, "a");
  EXPECT_TRUE(judge(key_down(0)));
  backend->clear_journal();
  macos_ptt::set_spec(handle, "A");
  EXPECT_FALSE(judge(key_down(0, 1)));
  EXPECT_TRUE(judge(key_up(0)));
  EXPECT_TRUE(judge(key_down(0)));
  EXPECT_EQ(main_deliveries(), (std::vector<std::string>{"stop", "start"}));
}

TEST_F(Matching, AnUnseenReleaseLeavesThePressHeldUntilTheNextUp) {
  macos_ptt::set_spec(handle, "`");
  backend->clear_journal();
  EXPECT_TRUE(judge(key_down(50)));
  // The up came while the tap was off; the next down and up:
  EXPECT_TRUE(judge(key_down(50)));
  EXPECT_TRUE(judge(key_up(50)));
  EXPECT_EQ(main_deliveries(), (std::vector<std::string>{"start", "stop"}));
}

}  // namespace
