// A headless application for the start-up area's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/context.h"
#include "platform/app.h"
#include "platform/diag.h"
#include "platform/headless/headless.h"
#include "platform/macos.h"
#include "platform/runtime.h"

namespace startup_test {

// What the exit hook throws, so that a path that ends the process can be followed in-process.
struct ProcessExit {
  int status;
};

// Every page call is admitted: these tests are about what comes after the access check.
inline platform::AppContext test_context() {
  platform::AppContext context;
  context.identifier = "app.corvelind.test";
  context.product_name = "Corvelind";
  context.version = "0.1.60";
  context.authority = [](const platform::AccessRequest&) { return platform::AccessDecision{true, 1}; };
  context.resource_dir = config::resource_dir();  // the window icon
  return context;
}

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = platform::headless::install();
    platform::macos::standin::reset();
    platform::diag::set_exit_hook([](int status) { throw ProcessExit{status}; });
  }
  void TearDown() override {
    backend->settle();
    platform::diag::set_exit_hook(nullptr);
    platform::set_clock(nullptr);
  }

  // An application without setup step, on this thread as its main thread.
  platform::AppHandle start_app(platform::Builder builder = platform::Builder()) {
    auto app = builder.build(test_context());
    EXPECT_TRUE(app.ok());
    backend->make_current_thread_main();
    handle = app->handle();
    return handle;
  }

  platform::WebviewWindow open_window(const std::string& label) {
    platform::WindowOptions options;
    options.label = label;
    options.url = "https://corvelind.app/mdt?shell=desktop";
    auto window = handle.build_window(options);
    EXPECT_TRUE(window.ok());
    return *window;
  }

  std::vector<std::string> stderr_lines() const { return backend->journal_with("stderr "); }

  std::shared_ptr<platform::headless::HeadlessBackend> backend;
  platform::AppHandle handle;
};

}  // namespace startup_test
