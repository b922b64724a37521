// An application on the headless backend with every call admitted, two windows and a
// resource directory, for calling platform commands as a page does.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"

namespace modules_test {

inline const char* kOrigin = "https://corvelind.app/mdt";

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::filesystem::path icon_path() { return std::filesystem::path(CORVELIND_SOURCE_DIR) / "icons/32x32.png"; }

struct ModulesFixture : ::testing::Test {
  std::shared_ptr<platform::headless::HeadlessBackend> backend = platform::headless::install();
  std::optional<platform::App> app;
  platform::AppHandle handle;
  std::filesystem::path scratch;    // removed afterwards
  std::filesystem::path resources;  // scratch/resources

  void SetUp() override {
    scratch = std::filesystem::temp_directory_path() /
              ("corvelind-modules-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(scratch);
    resources = scratch / "resources";
    std::filesystem::create_directories(resources / "icons");
    std::filesystem::copy_file(icon_path(), resources / "icons/icon.png");

    platform::AppContext context;
    context.identifier = "app.corvelind.test";
    context.product_name = "Corvelind";
    context.version = "1.2.3";
    context.resource_dir = resources;
    context.authority = [](const platform::AccessRequest&) { return platform::AccessDecision{true, 7}; };
    auto built = platform::Builder()
                     .service(platform::updater::init())
                     .service(platform::opener::init())
                     .service(platform::deep_link::init())
                     .build(std::move(context));
    ASSERT_TRUE(built.ok()) << built.error().display();
    app.emplace(std::move(built).value());
    ASSERT_TRUE(app->start_manual().ok());
    handle = app->handle();
    open_window("main");
    open_window("gps-hud");
  }

  void TearDown() override {
    backend->settle();
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }

  platform::WebviewWindow open_window(const std::string& label, platform::WindowOptions options = {}) {
    options.label = label;
    if (options.url.empty()) options.url = std::string(kOrigin) + "/" + label;
    if (options.title.empty()) options.title = "Title of " + label;
    options.inner_size = platform::LogicalSize{800, 600};
    options.position = platform::LogicalPosition{10, 20};
    auto w = handle.build_window(std::move(options));
    EXPECT_TRUE(w.ok()) << w.error().display();
    return w.ok() ? w.value() : platform::WebviewWindow();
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
