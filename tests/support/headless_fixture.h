// The headless application the shell's test areas start from: the subsystems wired as the
// entry wires them, the backend installed, the Mac layer's stand-in cleared, the exit hook
// throwing ProcessExit, and on tear-down the loop settled and the hook and the clock put back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/diag.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"
#include "platform/testing/testing.h"
#include "support/macos_standin.h"

namespace test_support {

// What the exit hook throws, so that a path that ends the process can be followed in-process.
struct ProcessExit {
  int status;
};

// The page the helper windows load unless a test names another.
inline constexpr const char* kShellPage = "https://corvelind.app/mdt?shell=desktop";

// Every page call is admitted: these tests are about what comes after the access check.
platform::AppContext admit_all_context(std::string identifier = "app.corvelind.test");

class HeadlessFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the application and starts it by hand, with this thread as its main thread (the
  // builder's setup step, if any, runs now). The handle is invalid when the build failed.
  platform::AppHandle start(platform::Builder builder = platform::Builder(),
                            platform::AppContext context = admit_all_context());
  // The shell's own builder, without its setup step: tests take the steps they need.
  platform::AppHandle start_shell(std::vector<std::string> args, platform::AppContext context = admit_all_context());

  platform::WebviewWindow open_window(platform::WindowOptions options);
  platform::WebviewWindow open_window(const std::string& label, const std::string& url = kShellPage);

  // The log lines on stderr as journal entries ("stderr " first), and as the texts alone.
  std::vector<std::string> stderr_lines() const;
  std::vector<std::string> stderr_texts() const;

  std::shared_ptr<platform::headless::HeadlessBackend> backend;
  std::optional<platform::App> app;
  platform::AppHandle handle;
};

// Table cases print as their names in test output; an area takes it with a using
// declaration in the namespace of its cases.
template <class Case>
  requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace test_support
