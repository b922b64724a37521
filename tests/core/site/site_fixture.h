// What the site tests share over the shared headless fixture: a stand-in icon file, the site
// origin every test runs against, and host names from the build settings.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "core/site_origin.h"
#include "platform/runtime.h"
#include "platform/testing/testing.h"
#include "support/env_guard.h"
#include "support/headless_fixture.h"

namespace site_test {

// A 2 x 2 RGBA PNG.
inline const std::vector<std::uint8_t> kTinyPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x10, 0x50, 0x30, 0xf8, 0x0f, 0xc2, 0x0c, 0x30, 0x06, 0x00, 0x2b, 0xb4, 0x05,
    0x7d, 0x5d, 0xb2, 0x6f, 0x42, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Host names in case texts: {site}, {canary}, {discord}, {roblox}, {cdn}.
inline std::string expand(std::string text) {
  const std::pair<std::string, std::string> names[] = {
      {"{site}", config::build::kProductionDomain},
      {"{canary}", std::string(config::build::kCanarySubdomain) + "." + config::build::kProductionDomain},
      {"{discord}", config::build::kDiscordWebDomain},
      {"{roblox}", config::build::kRobloxWebDomain},
      {"{cdn}", config::build::kDiscordCdnHost},
  };
  for (auto& [from, to] : names)
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

// The site of every test in this binary. Credentials, a query and a fragment, so that each
// address built from it shows what it keeps and what it replaces.
inline std::string test_site() { return expand("https://pilot:s3cret@{site}/desktop-radio?from=test#top"); }

inline std::filesystem::path fresh_dir(const std::string& name) {
  static std::atomic<int> counter{0};
  auto dir = std::filesystem::temp_directory_path() /
             ("corvelind-site-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using test_support::EnvGuard;

// The shared headless application, with a stand-in icon file among its resources (the
// shell must use its built-in icon, not this one), and the site fixed once per process.
class SiteTest : public test_support::HeadlessFixture {
 protected:
  void SetUp() override {
    HeadlessFixture::SetUp();
    // The fatal paths here are death tests: they must really end the process.
    platform::testing::set_exit_hook(nullptr);
    resources = fresh_dir("resources");
    write_file(resources / "icons" / "icon.png", std::string(kTinyPng.begin(), kTinyPng.end()));
    auto context = test_support::admit_all_context("app.corvelind.site-tests");
    context.resource_dir = resources;
    ASSERT_TRUE(start(platform::Builder(), std::move(context)).valid());
    if (!core::site_origin_ready()) {
      EnvGuard site(core::kSiteOriginEnvVar, test_site());
      core::prime_site_origin_cache(handle);
    }
  }

  void TearDown() override {
    HeadlessFixture::TearDown();
    std::filesystem::remove_all(resources);
  }

  std::shared_ptr<platform::testing::FakeClock> use_fake_clock() {
    auto clock = std::make_shared<platform::testing::FakeClock>();
    platform::testing::set_clock(clock);
    return clock;
  }

  std::size_t journal_count(const std::string& entry) const {
    auto journal = backend->journal();
    return static_cast<std::size_t>(std::count(journal.begin(), journal.end(), entry));
  }

  std::filesystem::path resources;
};

}  // namespace site_test
