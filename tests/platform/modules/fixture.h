// The shared headless application with the platform's page-facing services, two windows
// and a resource directory of its own, for calling platform commands as a page does.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/runtime.h"
#include "support/headless_fixture.h"

namespace modules_test {

inline const char* kOrigin = "https://corvelind.app/mdt";

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::filesystem::path icon_path() { return std::filesystem::path(CORVELIND_SOURCE_DIR) / "icons/32x32.png"; }

struct ModulesFixture : test_support::HeadlessFixture {
  std::filesystem::path scratch;    // removed afterwards
  std::filesystem::path resources;  // scratch/resources

  void SetUp() override {
    HeadlessFixture::SetUp();
    scratch = std::filesystem::temp_directory_path() /
              ("corvelind-modules-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(scratch);
    resources = scratch / "resources";
    std::filesystem::create_directories(resources / "icons");
    std::filesystem::copy_file(icon_path(), resources / "icons/icon.png");

    auto context = test_support::admit_all_context();
    context.version = "1.2.3";
    context.resource_dir = resources;
    auto builder = platform::Builder();
    builder.service(platform::updater::init()).service(platform::opener::init()).service(platform::deep_link::init());
    ASSERT_TRUE(start(std::move(builder), std::move(context)).valid());
    open_window("main");
    open_window("gps-hud");
  }

  void TearDown() override {
    HeadlessFixture::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }

  // A window of the given size and place, titled and loaded after its label unless told.
  platform::WebviewWindow open_window(const std::string& label, platform::WindowOptions options = {}) {
    options.label = label;
    if (options.url.empty()) options.url = std::string(kOrigin) + "/" + label;
    if (options.title.empty()) options.title = "Title of " + label;
    options.inner_size = platform::LogicalSize{800, 600};
    options.position = platform::LogicalPosition{10, 20};
    return HeadlessFixture::open_window(std::move(options));
  }

  // A page's call from the window, answered (or a rejection saying it never was).
  platform::Answer call(const std::string& key, platform::CommandArgs args = platform::Json::object(),
                        const std::string& from = "main") {
    auto answer = backend->page_call_wait(from, kOrigin, key, std::move(args));
    if (!answer) return platform::Answer::reject("no answer within the wait");
    return *answer;
  }

  // The answer's value of a call that must succeed.
  platform::Json ok(const std::string& key, platform::Json args = platform::Json::object(),
                    const std::string& from = "main") {
    auto a = call(key, std::move(args), from);
    EXPECT_TRUE(a.ok) << key << " " << a.value.dump();
    return a.value;
  }

  // The error text of a call that must fail.
  std::string error(const std::string& key, platform::CommandArgs args, const std::string& from = "main") {
    auto a = call(key, std::move(args), from);
    EXPECT_FALSE(a.ok) << key << " answered " << a.value.dump();
    return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
  }
  std::string error(const std::string& key, platform::Json args = platform::Json::object(),
                    const std::string& from = "main") {
    return error(key, platform::CommandArgs(std::move(args)), from);
  }
};

}  // namespace modules_test
