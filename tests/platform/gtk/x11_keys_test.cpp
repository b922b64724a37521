// X11's raw key and button events in the Mac's shapes, without a display: the keyboard's
// key names come from the system's evdev keycode set, as the X server loads it, or from a
// small keyboard of the test's own.
#include "platform/gtk/gtk_x11_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

namespace macos = platform::macos;
using platform::gtk::KeyNames;
using platform::gtk::KeyTranslator;

constexpr const char* kEvdevKeycodes = "/usr/share/X11/xkb/keycodes/evdev";
constexpr std::uint64_t kCapsFlag = 0x10000;
constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kControl = 0x40000;
constexpr std::uint64_t kOption = 0x80000;
constexpr std::uint64_t kCommand = 0x100000;

// The names and aliases of an xkb_keycodes file ("<TLDE> = 49;", "alias <AC12> = <BKSL>;").
KeyNames read_keycodes(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  KeyNames names;
  const std::regex key(R"(^\s*<([^>]{1,4})>\s*=\s*(\d+)\s*;)", std::regex::multiline);
  for (std::sregex_iterator it(all.begin(), all.end(), key), end; it != end; ++it) {
    const auto keycode = std::stoul((*it)[2]);
    if (names.by_keycode.size() <= keycode) names.by_keycode.resize(keycode + 1);
    names.by_keycode[keycode] = (*it)[1];
  }
  const std::regex alias(R"(alias\s*<([^>]{1,4})>\s*=\s*<([^>]{1,4})>\s*;)");
  for (std::sregex_iterator it(all.begin(), all.end(), alias), end; it != end; ++it)
    names.aliases.emplace_back((*it)[1], (*it)[2]);
  return names;
}

KeyNames keyboard(std::vector<std::pair<int, std::string>> keys, std::vector<std::pair<std::string, std::string>> aliases = {}) {
  KeyNames names;
  names.by_keycode.resize(256);
  for (auto& [keycode, name] : keys) names.by_keycode[static_cast<std::size_t>(keycode)] = name;
  names.aliases = std::move(aliases);
  return names;
}

std::string show(const std::optional<macos::InputEvent>& e) {
  if (!e) return "nothing";
  std::ostringstream out;
  out << "type " << e->type << " key " << e->keycode << " repeat " << e->autorepeat << " button " << e->button
      << " flags 0x" << std::hex << e->flags;
  return out.str();
}
std::string down(std::int64_t code, std::uint64_t flags = 0, std::int64_t repeat = 0) {
  return show(macos::InputEvent{macos::kEventKeyDown, code, repeat, 0, flags});
}
std::string up(std::int64_t code, std::uint64_t flags = 0) {
  return show(macos::InputEvent{macos::kEventKeyUp, code, 0, 0, flags});
}
std::string changed(std::int64_t code, std::uint64_t flags) {
  return show(macos::InputEvent{macos::kEventFlagsChanged, code, 0, 0, flags});
}
const std::string kNothing = "nothing";

class EvdevKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    names = read_keycodes(kEvdevKeycodes);
    ASSERT_GT(names.by_keycode.size(), 200u) << kEvdevKeycodes << " is missing (xkb-data, scripts/bootstrap.sh --test)";
    keys.set_key_names(names);
  }
  int keycode(const std::string& name) const {
    for (std::size_t k = 0; k < names.by_keycode.size(); ++k)
      if (names.by_keycode[k] == name) return static_cast<int>(k);
    ADD_FAILURE() << "no key " << name << " in " << kEvdevKeycodes;
    return -1;
  }
  std::string press(const std::string& name, bool repeat = false) { return show(keys.key(true, keycode(name), repeat)); }
  std::string release(const std::string& name) { return show(keys.key(false, keycode(name), false)); }

  KeyNames names;
  KeyTranslator keys;
};

// Every place the grammar can name, with the Mac key code of the key at that place; these
// are places, so no layout can move them.
TEST_F(EvdevKeyboard, EveryKeyIsItsPlace) {
  const std::pair<const char*, std::int64_t> places[] = {
      {"TLDE", 50}, {"AE01", 18}, {"AE02", 19}, {"AE03", 20}, {"AE04", 21}, {"AE05", 23}, {"AE06", 22},
      {"AE07", 26}, {"AE08", 28}, {"AE09", 25}, {"AE10", 29}, {"AE11", 27}, {"AE12", 24}, {"BKSP", 51},
      {"TAB", 48},  {"AD01", 12}, {"AD02", 13}, {"AD03", 14}, {"AD04", 15}, {"AD05", 17}, {"AD06", 16},
      {"AD07", 32}, {"AD08", 34}, {"AD09", 31}, {"AD10", 35}, {"AD11", 33}, {"AD12", 30}, {"BKSL", 42},
      {"AC01", 0},  {"AC02", 1},  {"AC03", 2},  {"AC04", 3},  {"AC05", 5},  {"AC06", 4},  {"AC07", 38},
      {"AC08", 40}, {"AC09", 37}, {"AC10", 41}, {"AC11", 39}, {"RTRN", 36}, {"AB01", 6},  {"AB02", 7},
      {"AB03", 8},  {"AB04", 9},  {"AB05", 11}, {"AB06", 45}, {"AB07", 46}, {"AB08", 43}, {"AB09", 47},
      {"AB10", 44}, {"SPCE", 49}, {"ESC", 53},  {"DELE", 117}, {"UP", 126}, {"DOWN", 125}, {"LEFT", 123},
      {"RGHT", 124}, {"FK01", 122}, {"FK02", 120}, {"FK03", 99}, {"FK04", 118}, {"FK05", 96}, {"FK06", 97},
      {"FK07", 98}, {"FK08", 100}, {"FK09", 101}, {"FK10", 109}, {"FK11", 103}, {"FK12", 111},
  };
  for (const auto& [place, code] : places) {
    EXPECT_EQ(press(place), down(code)) << place;
    EXPECT_EQ(release(place), up(code)) << place;
  }
}

TEST_F(EvdevKeyboard, EveryModifierKeyChangesItsFlag) {
  const std::tuple<const char*, std::int64_t, std::uint64_t> modifiers[] = {
      {"LFSH", 56, kShift},  {"RTSH", 60, kShift},  {"LCTL", 59, kControl}, {"RCTL", 62, kControl},
      {"LALT", 58, kOption}, {"RALT", 61, kOption}, {"LWIN", 55, kCommand}, {"RWIN", 54, kCommand},
  };
  for (const auto& [place, code, flag] : modifiers) {
    EXPECT_EQ(press(place), changed(code, flag)) << place;
    EXPECT_EQ(press(place), kNothing) << place << ": a held modifier repeating changes nothing";
    EXPECT_EQ(release(place), changed(code, 0)) << place;
  }
}

TEST_F(EvdevKeyboard, KeysAndButtonsCarryTheFlagsAfterTheEvent) {
  struct Step {
    bool down;
    const char* place;
    std::string expected;
  };
  const Step steps[] = {
      {true, "LFSH", changed(56, kShift)},
      {true, "RTSH", changed(60, kShift)},
      {false, "LFSH", changed(56, kShift)},  // the right one still holds the flag
      {true, "LCTL", changed(59, kShift | kControl)},
      {true, "AE01", down(18, kShift | kControl)},
      {false, "AE01", up(18, kShift | kControl)},
      {false, "LCTL", changed(59, kShift)},
      {false, "RTSH", changed(60, 0)},
      {true, "CAPS", changed(57, kCapsFlag)},  // the lock's change, once per press
      {false, "CAPS", kNothing},
      {true, "AD01", down(12, kCapsFlag)},
      {false, "AD01", up(12, kCapsFlag)},
      {true, "CAPS", changed(57, 0)},
      {false, "CAPS", kNothing},
  };
  for (const auto& step : steps)
    EXPECT_EQ(step.down ? press(step.place) : release(step.place), step.expected)
        << (step.down ? "down " : "up ") << step.place;

  ASSERT_EQ(press("RALT"), changed(61, kOption));
  EXPECT_EQ(show(keys.button(true, 2)), show(macos::InputEvent{macos::kEventOtherMouseDown, 0, 0, 2, kOption}));
  EXPECT_EQ(show(keys.button(false, 2)), show(macos::InputEvent{macos::kEventOtherMouseUp, 0, 0, 2, kOption}));
}

TEST_F(EvdevKeyboard, RepeatsAreMarked) {
  struct Step {
    bool down;
    bool server_repeat;
    std::string expected;
  };
  const Step steps[] = {
      {true, false, down(50)},
      {true, false, down(50, 0, 1)},  // a second down while held
      {true, true, down(50, 0, 1)},
      {false, false, up(50)},
      {false, false, up(50)},  // an up with no down seen is still an up
      {true, false, down(50)},
      {false, false, up(50)},
      {true, true, down(50, 0, 1)},  // the server says so, even with no down seen
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const auto& step = steps[i];
    const auto got = step.down ? keys.key(true, keycode("TLDE"), step.server_repeat) : keys.key(false, keycode("TLDE"), false);
    EXPECT_EQ(show(got), step.expected) << "step " << i;
  }
}

TEST_F(EvdevKeyboard, KeysOutsideTheTableAreNotHandedOn) {
  for (const char* place : {"LSGT", "KPEN", "KP1", "HOME", "FK13", "COMP", "I255"}) {
    EXPECT_EQ(press(place), kNothing) << place;
    EXPECT_EQ(release(place), kNothing) << place;
  }
  for (int keycode : {-1, 0, 7, 100000}) {
    EXPECT_EQ(show(keys.key(true, keycode, false)), kNothing) << keycode;
    EXPECT_EQ(show(keys.key(false, keycode, false)), kNothing) << keycode;
  }
}

TEST(X11Buttons, MiddleBackAndForwardAreTheMacsExtraButtons) {
  KeyTranslator keys;
  const std::pair<int, std::optional<std::int64_t>> buttons[] = {
      {1, std::nullopt}, {2, 2}, {3, std::nullopt}, {4, std::nullopt}, {5, std::nullopt},
      {6, std::nullopt}, {7, std::nullopt}, {8, 3}, {9, 4}, {10, std::nullopt},
  };
  for (const auto& [x_button, mac] : buttons) {
    for (bool is_down : {true, false}) {
      const auto type = is_down ? macos::kEventOtherMouseDown : macos::kEventOtherMouseUp;
      const auto expected = mac ? show(macos::InputEvent{type, 0, 0, *mac, 0}) : kNothing;
      EXPECT_EQ(show(keys.button(is_down, x_button)), expected) << x_button << (is_down ? " down" : " up");
    }
  }
}

TEST(X11KeyNames, AKeyKnownToTheKeyboardByAnotherNameIsFoundThroughItsAlias) {
  KeyTranslator keys;
  keys.set_key_names(keyboard({{51, "AC12"}, {133, "LMTA"}, {94, "LSGT"}},
                              {{"BKSL", "AC12"}, {"LWIN", "LMTA"}, {"AE13", "LSGT"}}));
  EXPECT_EQ(show(keys.key(true, 51, false)), down(42));
  EXPECT_EQ(show(keys.key(true, 133, false)), changed(55, kCommand));
  EXPECT_EQ(show(keys.key(true, 94, false)), kNothing);
}

TEST(X11KeyNames, ANewKeyboardMovesKeysButAHeldKeyEndsAsTheKeyItWas) {
  KeyTranslator keys;
  keys.set_key_names(keyboard({{10, "AE01"}, {50, "LFSH"}, {98, "KATA"}}));
  ASSERT_EQ(show(keys.key(true, 10, false)), down(18));
  ASSERT_EQ(show(keys.key(true, 50, false)), changed(56, kShift));
  ASSERT_EQ(show(keys.key(true, 98, false)), kNothing);

  // Another keycode set: the same keycodes are other keys now.
  keys.set_key_names(keyboard({{10, "AD01"}, {50, "AC01"}, {98, "UP"}}));
  EXPECT_EQ(show(keys.key(true, 10, false)), down(18, kShift, 1)) << "still held: the key it went down as";
  EXPECT_EQ(show(keys.key(false, 10, false)), up(18, kShift));
  EXPECT_EQ(show(keys.key(false, 50, false)), changed(56, 0));
  EXPECT_EQ(show(keys.key(true, 10, false)), down(12));
  EXPECT_EQ(show(keys.key(true, 50, false)), down(0));
  EXPECT_EQ(show(keys.key(true, 98, false)), down(126));
  EXPECT_EQ(show(keys.key(false, 98, false)), up(126));
}

}  // namespace

// What the names do while a key is held never changes what its release ends: once every key
// is up, no modifier flag is left.
TEST(X11KeyNames, AKeyRenamedWhileHeldIsReleasedAsWhatItWentDownAs) {
  enum class Do { Press, Repeat, Release, Rename };
  struct Step {
    Do what;
    int keycode;
    std::string expected_or_name;  // the new name of the keycode for a Rename
  };
  struct Sequence {
    const char* story;
    std::pair<int, std::string> first;
    std::vector<Step> steps;
  };
  const Sequence sequences[] = {
      {"a key renamed to a modifier",
       {47, "AC09"},
       {{Do::Press, 47, down(37)},
        {Do::Rename, 47, "RWIN"},
        {Do::Repeat, 47, down(37, 0, 1)},
        {Do::Release, 47, up(37)}}},
      {"a modifier renamed to a key",
       {50, "LFSH"},
       {{Do::Press, 50, changed(56, kShift)},
        {Do::Rename, 50, "AC01"},
        {Do::Repeat, 50, kNothing},
        {Do::Release, 50, changed(56, 0)}}},
      {"a modifier whose keycode the new keyboard does not name",
       {133, "LWIN"},
       {{Do::Press, 133, changed(55, kCommand)}, {Do::Rename, 133, ""}, {Do::Release, 133, changed(55, 0)}}},
      {"a modifier renamed to another modifier",
       {37, "LCTL"},
       {{Do::Press, 37, changed(59, kControl)},
        {Do::Rename, 37, "LALT"},
        {Do::Repeat, 37, kNothing},
        {Do::Release, 37, changed(59, 0)}}},
      {"the lock renamed to a key",
       {66, "CAPS"},
       {{Do::Press, 66, changed(57, kCapsFlag)},
        {Do::Rename, 66, "AD01"},
        {Do::Repeat, 66, kNothing},
        {Do::Release, 66, kNothing},
        {Do::Press, 66, down(12, kCapsFlag)},
        {Do::Release, 66, up(12, kCapsFlag)},
        {Do::Rename, 66, "CAPS"},
        {Do::Press, 66, changed(57, 0)},
        {Do::Release, 66, kNothing}}},
      {"a key of no place renamed to a modifier is a press of the modifier",
       {98, "KATA"},
       {{Do::Press, 98, kNothing},
        {Do::Rename, 98, "LWIN"},
        {Do::Repeat, 98, changed(55, kCommand)},
        {Do::Release, 98, changed(55, 0)}}},
  };
  constexpr int kOther = 10;  // AE01 in every keyboard here
  for (const auto& sequence : sequences) {
    KeyTranslator keys;
    keys.set_key_names(keyboard({{kOther, "AE01"}, sequence.first}));
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
      const auto& step = sequence.steps[i];
      if (step.what == Do::Rename) {
        keys.set_key_names(keyboard({{kOther, "AE01"}, {step.keycode, step.expected_or_name}}));
        continue;
      }
      const bool is_down = step.what != Do::Release;
      EXPECT_EQ(show(keys.key(is_down, step.keycode, step.what == Do::Repeat)), step.expected_or_name)
          << sequence.story << ", step " << i;
    }
    // Every key is up: a later key carries no modifier's flag.
    EXPECT_EQ(show(keys.key(true, kOther, false)), down(18)) << sequence.story;
    EXPECT_EQ(show(keys.key(false, kOther, false)), up(18)) << sequence.story;
  }
}
