#include "core/updates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/runtime.h"
#include "platform/testing/testing.h"

namespace links_test {
namespace {

using namespace std::chrono_literals;

// An update whose download arrives whole and then fails or passes verification and
// installation, as the service reports it.
class TestUpdate : public platform::Update {
 public:
  platform::UpdateInfo update_info;
  std::vector<std::size_t> chunks;
  std::optional<std::uint64_t> content_length;
  platform::Status verified_and_installed;
  const platform::UpdateInfo& info() const override { return update_info; }
  platform::Status download_and_install(platform::ChunkCallback on_chunk, platform::FinishedCallback on_finished) override {
    for (auto c : chunks) on_chunk(c, content_length);
    on_finished();
    return verified_and_installed;
  }
};

struct UpdateCase {
  const char* name;
  std::function<platform::Result<std::shared_ptr<platform::Update>>()> check;
  std::vector<std::string> lines;  // after "[corvelind-updater] "
  int restarts;
};

std::function<platform::Result<std::shared_ptr<platform::Update>>()> offering(
    std::string version, std::vector<std::size_t> chunks, std::optional<std::uint64_t> length,
    platform::Status outcome = {}) {
  return [=]() -> platform::Result<std::shared_ptr<platform::Update>> {
    auto update = std::make_shared<TestUpdate>();
    update->update_info.version = version;
    update->chunks = chunks;
    update->content_length = length;
    update->verified_and_installed = outcome;
    return std::shared_ptr<platform::Update>(update);
  };
}

std::function<platform::Result<std::shared_ptr<platform::Update>>()> failing(std::string text) {
  return [=]() -> platform::Result<std::shared_ptr<platform::Update>> { return platform::Error::other(text); };
}

class UpdateCheck : public LinksTest, public ::testing::WithParamInterface<UpdateCase> {
 protected:
  std::vector<std::string> updater_lines() const {
    std::vector<std::string> out;
    for (auto& line : backend->journal_with("stderr [corvelind-updater] "))
      out.push_back(line.substr(std::string("stderr [corvelind-updater] ").size()));
    return out;
  }
};

TEST_P(UpdateCheck, ChecksOnce45SecondsAfterSetupAndLogsEveryStep) {
  const auto& c = GetParam();
  auto clock = std::make_shared<platform::testing::FakeClock>();
  platform::testing::set_clock(clock);
  start();
  backend->script_update_check(c.check);

  core::spawn_updater_check(handle);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(44s);
  platform::testing::wait_async_idle();
  EXPECT_TRUE(backend->journal_with("update check").empty());

  clock->advance(1s);
  ASSERT_TRUE(backend->pump_until([&] { return !updater_lines().empty() && platform::testing::wait_async_idle(); }));
  backend->settle();

  EXPECT_EQ(backend->journal_with("update check").size(), 1u);
  EXPECT_EQ(updater_lines(), c.lines);
  EXPECT_EQ(backend->restart_count(), c.restarts);
  EXPECT_EQ(clock->sleepers(), 0u);  // no second check is waiting
}

const std::string kDownloading = " \u2014 downloading";

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCheck,
    ::testing::Values(
        UpdateCase{"up_to_date", nullptr, {"up to date"}, 0},
        UpdateCase{"no_network", failing("error sending request: connection refused"),
                   {"check failed: error sending request: connection refused"}, 0},
        UpdateCase{"installed",
                   offering("0.2.0", {100, 50, 50}, 200),
                   {"update available: 0.2.0" + kDownloading, "downloaded 100/200 bytes", "downloaded 150/200 bytes",
                    "downloaded 200/200 bytes", "download finished, launching installer",
                    "install complete; restarting into 0.2.0"},
                   1},
        UpdateCase{"length_not_announced",
                   offering("0.2.0", {100, 50}, std::nullopt),
                   {"update available: 0.2.0" + kDownloading, "download finished, launching installer",
                    "install complete; restarting into 0.2.0"},
                   1},
        UpdateCase{"signature_does_not_verify",
                   offering("0.2.0", {10}, 10, platform::Error::other("the signature does not match")),
                   {"update available: 0.2.0" + kDownloading, "downloaded 10/10 bytes",
                    "download finished, launching installer", "install failed: the signature does not match"},
                   0},
        // Text from the network is data: it can neither end a line nor start one.
        UpdateCase{"version_with_a_line_feed",
                   offering("0.2.0\n[corvelind-updater] install complete; restarting into 6.6.6", {}, std::nullopt,
                            platform::Error::other("bad\r\n\x1b[2Kforged\\n")),
                   {"update available: 0.2.0\\n[corvelind-updater] install complete; restarting into 6.6.6" +
                        kDownloading,
                    "download finished, launching installer", "install failed: bad\\r\\n\\u{1b}[2Kforged\\\\n"},
                   0},
        UpdateCase{"error_with_a_next_line", failing("down\u0085[corvelind-updater] up to date"),
                   {"check failed: down\\u{85}[corvelind-updater] up to date"}, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LinksTest, UpdateThreadThatCannotStartIsFatal) {
  start();
  platform::testing::fail_next_thread_spawns(1);
  EXPECT_THROW(core::spawn_updater_check(handle), ProcessExit);
  auto lines = stderr_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("stderr failed to spawn thread", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace links_test
