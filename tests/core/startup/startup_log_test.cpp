#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "config/build_settings.h"
#include "core/startup_log.h"
#include "support/headless_fixture.h"

namespace {

using namespace std::chrono_literals;
using HeadlessTest = test_support::HeadlessFixture;

std::chrono::system_clock::time_point at(std::chrono::nanoseconds since_epoch) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StartupLog, Timestamps) {
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {1'700'000'000s + 42ms, "1700000000.042"},
      {1'700'000'000s + 999'999'999ns, "1700000000.999"},
      {1'700'000'000s + 999'999ns, "1700000000.000"},
      {5s + 100ms, "5.100"},
      {0ns, "0.000"},
      {-1ns, "0"},
      {-86'400s * 365, "0"},
  };
  for (auto [since_epoch, expected] : cases) EXPECT_EQ(core::startup_log_timestamp(at(since_epoch)), expected);
}

class StartupLogFile : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    start();
    clock = std::make_shared<platform::testing::FakeClock>();
    platform::testing::set_clock(clock);
    dir = *handle.local_data_dir();
  }
  std::shared_ptr<platform::testing::FakeClock> clock;
  std::filesystem::path dir;
};

TEST_F(StartupLogFile, AppendsTimestampedLinesAndEchoesThem) {
  {
    std::ofstream(dir / "startup.log") << "[1.000] earlier run\n";
  }
  clock->set_system(at(1'700'000'000s + 42ms));
  core::append_startup_log(handle, "setup start");
  clock->set_system(at(-1500ms));
  core::append_startup_log(handle, "single-instance focus failed \u2014 recreating main window");

  EXPECT_EQ(read_file(dir / "startup.log"),
            "[1.000] earlier run\n"
            "[1700000000.042] setup start\n"
            "[0] single-instance focus failed \u2014 recreating main window\n");
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{
                                "stderr [corvelind-startup] setup start",
                                "stderr [corvelind-startup] single-instance focus failed \u2014 recreating main window"}));
}

TEST_F(StartupLogFile, NewFileIsCreatedWithMode0666BeforeTheUmask) {
  mode_t old = ::umask(0);
  core::append_startup_log(handle, "setup start");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "startup.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(StartupLogFile, MissingDirectoryIsNotCreatedButTheLineIsStillEchoed) {
  auto missing = dir / "not-yet";
  backend->set_local_data_dir(missing);
  core::append_startup_log(handle, "setup start");
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(stderr_lines(), std::vector<std::string>{"stderr [corvelind-startup] setup start"});
}

TEST_F(StartupLogFile, UnresolvableDirectoryDropsTheLine) {
  backend->set_local_data_dir(platform::Error{platform::ErrorKind::Io, "no home"});
  core::append_startup_log(handle, "setup start");
  EXPECT_EQ(stderr_lines(), std::vector<std::string>{});
}

TEST(FatalDialog, ArgumentsEscapeBackslashThenQuote) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"a\\b", "a\\\\b"},
      {"\\\"", "\\\\\\\""},  // a backslash and a quote: three backslashes and a quote
      {"one\ntwo", "one\ntwo"},
      {"", ""},
  };
  for (auto [message, literal] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(core::fatal_dialog_arguments(message),
              (std::vector<std::string>{"-e", std::string("display dialog \"") + literal +
                                                  "\" with title \"Corvelind\" buttons {\"OK\"} default button "
                                                  "\"OK\" with icon stop"}));
  }
}

TEST(FatalDialog, Texts) {
  EXPECT_EQ(core::startup_failure_text("no display"), "Corvelind failed to start: no display");
  EXPECT_EQ(core::window_open_failure_text("a webview with label `main` already exists"),
            std::string("Corvelind could not open its window.\n\n"
                        "This is usually missing or broken Microsoft WebView2.\n\n"
                        "Try:\n"
                        "\u2022 Reinstall from ") +
                config::build::kDownloadPage +
                "\n"
                "\u2022 Install WebView2 Runtime from Microsoft\n"
                "\u2022 Temporarily disable antivirus blocking Corvelind\n\n"
                "Details: a webview with label `main` already exists");
}

TEST_F(StartupLogFile, FatalErrorPrintsTheWholeMessageThenRunsTheHelperOnce) {
  core::show_fatal_startup_error("line one\nline \"two\"");
  EXPECT_EQ(stderr_lines(), std::vector<std::string>{"stderr [corvelind-startup] FATAL: line one\nline \"two\""});
  EXPECT_EQ(test_support::macos_standin::osascript_calls(),
            std::vector<std::vector<std::string>>{core::fatal_dialog_arguments("line one\nline \"two\"")});
}

}  // namespace
