#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <pthread.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "config/build_settings.h"
#include "core/startup.h"
#include "core/startup_log.h"
#include "lib/app.h"
#include "support/headless_fixture.h"

namespace {

using platform::ServiceKind;
using HeadlessTest = test_support::HeadlessFixture;
using test_support::ProcessExit;

// run as app::main calls it, with the exit status it ends the process with.
int run_until_exit(std::vector<std::string> args = {"/usr/bin/corvelind"}) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  try {
    core::run(static_cast<int>(args.size()), argv.data());
  } catch (const ProcessExit& e) {
    return e.status;
  }
  ADD_FAILURE() << "run returned";
  return -1;
}

bool has_entry(const std::vector<std::string>& entries, const std::string& needle) {
  for (const auto& e : entries)
    if (e.find(needle) != std::string::npos) return true;
  return false;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Startup : public HeadlessTest {};

TEST_F(Startup, BuilderRegistersTheFiveServicesInOrderAndTheShellsHandler) {
  start_shell({"/usr/bin/corvelind"});
  EXPECT_EQ(backend->started_services(),
            (std::vector<ServiceKind>{ServiceKind::SingleInstance, ServiceKind::GlobalShortcut, ServiceKind::Updater,
                                      ServiceKind::Opener, ServiceKind::DeepLink}));
  EXPECT_EQ(handle.args(), std::vector<std::string>{"/usr/bin/corvelind"});
  open_window("main");
  auto answer = backend->page_call_wait("main", "https://corvelind.app/mdt", "is_roblox_foreground");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->value, platform::Json(true));
}

TEST_F(Startup, SecondLaunchEndsWithZeroBeforeAnyWindowOrLogLine) {
  backend->set_another_instance_running(true);
  EXPECT_EQ(run_until_exit(), 0);
  EXPECT_FALSE(has_entry(backend->journal(), "[corvelind-startup]"));
  EXPECT_TRUE(backend->journal_with("build ").empty());
  EXPECT_FALSE(std::filesystem::exists(*backend->local_data_dir(config::build::kBundleIdentifier) / "startup.log"));
  EXPECT_TRUE(test_support::macos_standin::osascript_calls().empty());
}

TEST_F(Startup, ContextThreadThatCannotBeMadeEndsWith101) {
  platform::testing::fail_next_thread_spawns(1);
  EXPECT_EQ(run_until_exit(), 101);
  EXPECT_EQ(stderr_lines(),
            std::vector<std::string>{"stderr [corvelind-startup] unable to create thread with 8MiB stack: "
                                     "Resource temporarily unavailable (os error 11)"});
  EXPECT_TRUE(backend->started_services().empty());
}

TEST_F(Startup, ApplicationThatCannotBeBuiltShowsTheStartFailureAndEndsWith1) {
  backend->fail_service_start(ServiceKind::Updater, platform::Error{platform::ErrorKind::Runtime, "updater: no endpoint"});
  EXPECT_EQ(run_until_exit(), 1);
  EXPECT_EQ(stderr_lines(),
            std::vector<std::string>{"stderr [corvelind-startup] FATAL: Corvelind failed to start: updater: no endpoint"});
  EXPECT_EQ(test_support::macos_standin::osascript_calls(),
            std::vector<std::vector<std::string>>{
                core::fatal_dialog_arguments("Corvelind failed to start: updater: no endpoint")});
  EXPECT_EQ(backend->started_services(), (std::vector<ServiceKind>{ServiceKind::SingleInstance, ServiceKind::GlobalShortcut}));
}

TEST_F(Startup, WindowThatCannotOpenShowsOnlyItsOwnDialogAndEndsTheProcess) {
  backend->fail_next_builds(platform::Error{platform::ErrorKind::Runtime, "the web view could not be created"});
  EXPECT_EQ(run_until_exit(), 1);

  auto lines = stderr_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "stderr [corvelind-startup] setup start");
  const std::string failed = "stderr [corvelind-startup] open_main_window failed: ";
  auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(failed, 0) == 0; });
  ASSERT_NE(at, lines.end());
  const std::string error_text = at->substr(failed.size());
  const std::string dialog = core::window_open_failure_text(error_text);

  // After the failure: the FATAL line, one dialog, the setup failure; no later step.
  EXPECT_EQ(std::vector<std::string>(at + 1, lines.end()),
            (std::vector<std::string>{"stderr [corvelind-startup] FATAL: " + dialog,
                                      "stderr [corvelind-startup] setup step failed: " + error_text}));
  EXPECT_EQ(test_support::macos_standin::osascript_calls(),
            std::vector<std::vector<std::string>>{core::fatal_dialog_arguments(dialog)});

  auto log = read_file(*backend->local_data_dir(config::build::kBundleIdentifier) / "startup.log");
  EXPECT_THAT(log, ::testing::HasSubstr("] setup start\n"));
  EXPECT_THAT(log, ::testing::HasSubstr("] open_main_window failed: " + error_text + "\n"));
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("setup complete")));
}

TEST_F(Startup, SetupRunsItsStepsInOrder) {
  auto clock = std::make_shared<platform::testing::FakeClock>();
  platform::testing::set_clock(clock);
  start_shell({"/usr/bin/corvelind", "corvelind://nav?to=/mdt", "\xFF\xFE"});
  backend->clear_journal();
  auto setup = core::setup_desktop_shell(handle);
  ASSERT_TRUE(setup.ok()) << setup.error().display();

  auto journal = backend->journal();
  auto first = [&](const std::string& prefix, std::ptrdiff_t from = 0) {
    auto it = std::find_if(journal.begin() + from, journal.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    return it - journal.begin();
  };
  const auto end = static_cast<std::ptrdiff_t>(journal.size());
  auto start = first("stderr [corvelind-startup] setup start");
  auto build = first("build main ");
  auto created = first("stderr [corvelind-startup] main window created");
  auto second_preferences = first("pref main ", created);  // step 4, after open_main_window's own
  auto deep_link = first("load ", created);                // step 6: the nav link of argument 1
  EXPECT_EQ(start, 0);
  EXPECT_LT(start, build);
  EXPECT_LT(build, created);
  EXPECT_LT(created, second_preferences);
  EXPECT_LT(second_preferences, deep_link);
  EXPECT_LT(deep_link, end);
  EXPECT_EQ(journal.back(), "stderr [corvelind-startup] setup complete");
  EXPECT_TRUE(test_support::macos_standin::osascript_calls().empty());

  // Step 7: links opened later reach the shell through the deep-link service.
  backend->clear_journal();
  backend->deliver_deep_link({"corvelind://nav?to=/mdt"});
  backend->settle();
  EXPECT_FALSE(backend->journal_with("load ").empty());

  // Step 9: the update check starts 45 s after the setup step, once. Three sleepers: the
  // page-preference poll, the event tap's retry (the stand-in Mac is not trusted) and the
  // update thread, which must be asleep before time moves.
  ASSERT_TRUE(clock->wait_for_sleepers(3));
  clock->advance(std::chrono::seconds(44));
  platform::testing::wait_async_idle();
  EXPECT_TRUE(backend->journal_with("update check").empty());
  clock->advance(std::chrono::seconds(1));
  EXPECT_TRUE(backend->pump_until([&] { return !backend->journal_with("update check").empty(); }));
  platform::testing::wait_async_idle();
  EXPECT_EQ(backend->journal_with("update check").size(), 1u);
}

TEST(ContextThread, BuildsOnAThreadWithAn8MiBStack) {
  std::size_t stack = 0;
  auto context = core::build_context_on_own_thread({}, [&](config::EmbeddedAssetTable) {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    config::ShellContext made;
    made.app_context.identifier = "built";
    return made;
  });
  EXPECT_EQ(context.app_context.identifier, "built");
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

class ContextFailure : public HeadlessTest {};

TEST_F(ContextFailure, BadConstantEndsWith101AfterItsOwnMessage) {
  int status = 0;
  try {
    core::build_context_on_own_thread({}, [](config::EmbeddedAssetTable) -> config::ShellContext {
      throw std::runtime_error("invalid package version `0.1`");
    });
  } catch (const ProcessExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 101);
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{
                                "stderr [corvelind-startup] invalid package version `0.1`",
                                "stderr [corvelind-startup] the built-in context failed while it was being created"}));
}

TEST_F(ContextFailure, OutOfMemoryAbortsWithout101) {
  int status = 0;
  try {
    core::build_context_on_own_thread({}, [](config::EmbeddedAssetTable) -> config::ShellContext { throw std::bad_alloc(); });
  } catch (const ProcessExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, -6);
}

TEST(CommandLineArguments, InvalidUtf8BecomesReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"corvelind://auth?token=abc", "corvelind://auth?token=abc"},
      {"caf\xC3\xA9 \xE2\x80\xA2 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\xA2 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                      // cut short at the end
      {"\xE2\x80", "\xEF\xBF\xBD"},                  // one replacement for the truncated sequence
      {"\xE2\x80x", "\xEF\xBF\xBDx"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},      // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const auto& [raw, text] : cases) EXPECT_EQ(core::command_line_argument_text(raw), text);
}

// The same ends as separate processes, with the real exit statuses.
TEST(StartupProcess, ExitStatuses) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run_child = [](const std::function<void(platform::headless::HeadlessBackend&)>& given) {
    auto backend = platform::headless::install();
    given(*backend);
    std::string arg0 = "/usr/bin/corvelind";
    char* argv[] = {arg0.data(), nullptr};
    app::main(1, argv);
    std::_Exit(42);
  };
  EXPECT_EXIT(run_child([](auto&) { platform::testing::fail_next_thread_spawns(1); }), ::testing::ExitedWithCode(101),
              "unable to create thread with 8MiB stack");
  EXPECT_EXIT(run_child([](auto& b) {
                b.fail_service_start(ServiceKind::Opener, platform::Error{platform::ErrorKind::Runtime, "no opener"});
              }),
              ::testing::ExitedWithCode(1), "FATAL: Corvelind failed to start: no opener");
  EXPECT_EXIT(run_child([](auto& b) { b.set_another_instance_running(true); }), ::testing::ExitedWithCode(0),
              ::testing::Not(::testing::HasSubstr("[corvelind-startup]")));
}

}  // namespace
