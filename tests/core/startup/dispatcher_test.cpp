#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/dispatcher.h"
#include "core/site_origin.h"
#include "support/headless_fixture.h"

namespace {

using platform::Json;
using HeadlessTest = test_support::HeadlessFixture;

// One call handed straight to the dispatcher, with what its responder was given and where.
struct Sent {
  struct State {
    std::mutex m;
    std::optional<platform::Answer> answer;
    std::thread::id answered_on;
  };
  std::shared_ptr<State> state = std::make_shared<State>();
  bool handled = false;

  bool answered() const {
    std::lock_guard lock(state->m);
    return state->answer.has_value();
  }
  platform::Answer answer() const {
    std::lock_guard lock(state->m);
    return *state->answer;
  }
  std::thread::id answered_on() const {
    std::lock_guard lock(state->m);
    return state->answered_on;
  }
};

class Dispatcher : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    start();
    // Once per process, as in the shell; bodies that build site addresses need it.
    if (!core::site_origin_ready()) core::prime_site_origin_cache(handle);
    caller = open_window("main");
  }

  Sent send(const std::string& name, platform::CommandArgs args = Json::object()) {
    Sent sent;
    auto state = sent.state;
    platform::Responder responder([state](platform::Answer a) {
      std::lock_guard lock(state->m);
      state->answer = std::move(a);
      state->answered_on = std::this_thread::get_id();
    });
    platform::CommandCall call{name, caller, "https://corvelind.app/mdt", std::move(args), responder, 1};
    sent.handled = core::handle_shell_command(std::move(call));
    return sent;
  }

  // Pumps the loop until the call is answered (tasks may need the loop).
  platform::Answer wait(const Sent& sent) {
    EXPECT_TRUE(backend->pump_until([&] { return sent.answered(); }));
    return sent.answered() ? sent.answer() : platform::Answer::reject("<no answer>");
  }

  platform::WebviewWindow caller;
};

TEST_F(Dispatcher, NamesMatchByteForByteOrTheBridgeSaysNotFound) {
  const std::vector<std::string> names = {"Restart_app", "restart_app ", " restart_app", "restart_ap", "restart_appx",
                                 "RESTART_APP", "", std::string("restart_app\0", 12), "plugin:window|show"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    auto sent = send(name);
    EXPECT_FALSE(sent.handled);
    EXPECT_FALSE(sent.answered());
  }
  EXPECT_EQ(backend->restart_count(), 0);

  // Through the bridge, the refusal names the command as it was sent.
  auto answer = backend->page_call_wait("main", "https://corvelind.app/mdt", "Is_roblox_foreground");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, Json("Command Is_roblox_foreground not found"));
}

// Each of the 37 names, where it runs, and whether it takes named arguments. Sent raw
// bytes, a command with arguments is refused, and one without runs its body: either way
// the answer comes from the thread the command runs on.
struct Route {
  const char* name;
  bool main_thread;
  bool has_args;
};
const Route kRoutes[] = {
    {"open_system_url", true, true},
    {"open_discord_login_external", true, true},
    {"focus_main_window", true, false},
    {"get_desktop_site_channel", true, false},
    {"set_desktop_site_channel", true, true},
    {"ensure_macos_media_devices", true, true},
    {"set_discord_activity", true, true},
    {"clear_discord_activity", true, false},
    {"is_roblox_foreground", true, false},
    {"detect_vehicle_hud_ui", true, false},
    {"sync_overlay_toggle_keys", true, true},
    {"sync_overlay_window_scales", true, true},
    {"sync_radio_ptt_key", true, true},
    {"hide_gps_hud_overlay", true, false},
    {"hide_signal_hud_overlay", true, false},
    {"hide_bodycam_hud_overlay", true, false},
    {"hide_dispatch_hud_overlay", true, false},
    {"hide_location_hud_overlay", true, false},
    {"hide_radio_presence_hud_overlay", true, false},
    {"close_tessor_lens_overlay", true, false},
    {"ensure_gps_hud_overlay", false, false},
    {"ensure_signal_hud_overlay", false, false},
    {"ensure_bodycam_hud_overlay", false, false},
    {"ensure_dispatch_hud_overlay", false, false},
    {"ensure_location_hud_overlay", false, false},
    {"ensure_radio_presence_hud_overlay", false, true},
    {"toggle_phone_overlay", false, false},
    {"ensure_phone_overlay", false, true},
    {"focus_phone_overlay", false, false},
    {"hide_phone_overlay", false, false},
    {"toggle_radio_overlay", false, false},
    {"hide_radio_overlay", false, false},
    {"toggle_mdt_device_overlay", false, false},
    {"hide_mdt_device_overlay", false, false},
    {"toggle_mini_mdt_overlay", false, false},
    {"toggle_tessor_lens_overlay", false, false},
};

TEST_F(Dispatcher, EveryCommandRunsWhereItsRowSays) {
  const auto main_id = std::this_thread::get_id();
  for (const auto& route : kRoutes) {
    SCOPED_TRACE(route.name);
    auto sent = send(route.name, platform::RawBody{0x7B, 0xFF});
    ASSERT_TRUE(sent.handled);
    // A main-thread command has answered before the dispatcher returns.
    if (route.main_thread) {
      EXPECT_TRUE(sent.answered());
    }
    auto answer = wait(sent);
    EXPECT_EQ(sent.answered_on() == main_id, route.main_thread);
    bool refused_for_bytes = !answer.ok && answer.value.get<std::string>().find("raw bytes") != std::string::npos;
    EXPECT_EQ(refused_for_bytes, route.has_args) << answer.value.dump();
  }
}

TEST_F(Dispatcher, RestartAppRestartsAndNeverAnswers) {
  auto sent = send("restart_app", Json{{"ignored", 1}});
  EXPECT_TRUE(sent.handled);
  backend->settle();
  EXPECT_FALSE(sent.answered());
  EXPECT_EQ(backend->restart_count(), 1);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(Dispatcher, SetDesktopSiteChannelAnswersOnlyWhenItDoesNotRestart) {
  // A channel that is written restarts the process and is never answered.
  auto sent = send("set_desktop_site_channel", Json{{"channel", "canary"}});
  EXPECT_TRUE(sent.handled);
  backend->settle();
  EXPECT_EQ(backend->restart_count(), 1);
  EXPECT_FALSE(sent.answered());
  auto written = read_text(*backend->local_data_dir("app.corvelind.test") / "corvelind_desktop_site_channel.txt");
  EXPECT_EQ(written, "canary\n");

  // A channel that cannot be written is answered with the error, and nothing restarts.
  auto file = *backend->local_data_dir("app.corvelind.test") / "corvelind_desktop_site_channel.txt";
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "in-the-way");
  auto failed = send("set_desktop_site_channel", Json{{"channel", "production"}});
  backend->settle();
  ASSERT_TRUE(failed.answered());
  EXPECT_FALSE(failed.answer().ok);
  EXPECT_EQ(backend->restart_count(), 1);
}

TEST_F(Dispatcher, RefusedArgumentsStopTheCommand) {
  struct Case {
    const char* name;
    Json args;
    const char* refusal;
  };
  const Case cases[] = {
      {"sync_overlay_window_scales", Json{{"mdtScale", "1"}},
       "invalid args `mdtScale` for command `sync_overlay_window_scales`: invalid type: a string, expected a number"},
      {"sync_overlay_toggle_keys", Json{{"mdtKey", "a"}, {"radioKey", "b"}, {"phoneKey", nullptr}},
       "invalid args `phoneKey` for command `sync_overlay_toggle_keys`: invalid type: null, expected a string"},
      {"ensure_macos_media_devices", Json{{"label", 5}},
       "invalid args `label` for command `ensure_macos_media_devices`: invalid type: a number, expected a string"},
      {"set_desktop_site_channel", Json{{"channel", Json::array({"canary"})}},
       "invalid args `channel` for command `set_desktop_site_channel`: invalid type: an array, expected a string"},
      {"open_system_url", Json::object(), "invalid args `url` for command `open_system_url`: the key is missing"},
      {"ensure_phone_overlay", Json{{"focus", 1}},
       "invalid args `focus` for command `ensure_phone_overlay`: invalid type: a number, expected a boolean"},
      {"ensure_radio_presence_hud_overlay", Json{{"height", "280"}},
       "invalid args `height` for command `ensure_radio_presence_hud_overlay`: invalid type: a string, expected a number"},
  };
  backend->clear_journal();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = wait(send(c.name, c.args));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json(c.refusal));
  }
  backend->settle();
  EXPECT_EQ(backend->restart_count(), 0);
  EXPECT_TRUE(backend->opened_urls().empty());
  // Nothing ran, and a refusal writes no line.
  EXPECT_EQ(backend->journal(), std::vector<std::string>{});
}

TEST_F(Dispatcher, AnswerShapes) {
  struct Case {
    const char* name;
    platform::CommandArgs args;
    Json value;
  };
  const Case cases[] = {
      {"sync_overlay_window_scales", Json{{"mdtScale", 1}, {"radioScale", 0.8}, {"phoneScale", 9}}, nullptr},
      {"ensure_macos_media_devices", Json{{"label", nullptr}}, nullptr},
      {"ensure_macos_media_devices", Json::object(), nullptr},
      {"clear_discord_activity", platform::RawBody{1, 2}, nullptr},
      {"is_roblox_foreground", Json("not an object"), true},
      {"get_desktop_site_channel", Json::object(), "production"},
      {"sync_overlay_toggle_keys", Json{{"mdtKey", ""}, {"radioKey", ""}, {"phoneKey", ""}, {"more", {1}}}, nullptr},
      {"hide_gps_hud_overlay", Json::object(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = wait(send(c.name, c.args));
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, c.value);
  }
}

}  // namespace
