#include "support/headless_fixture.h"

#include <string_view>

#include "config/context.h"
#include "core/startup.h"
#include "lib/app.h"

namespace test_support {

namespace {
constexpr std::string_view kStderrPrefix = "stderr ";
}  // namespace

platform::AppContext admit_all_context(std::string identifier) {
  platform::AppContext context;
  context.identifier = std::move(identifier);
  context.product_name = "Corvelind";
  context.version = "0.1.60";
  context.authority = [](const platform::AccessRequest&) { return platform::AccessDecision{true, 1}; };
  context.resource_dir = config::resource_dir();  // the window icon
  return context;
}

void HeadlessFixture::SetUp() {
  ::app::wire_subsystems();
  backend = platform::headless::install();
  macos_standin::reset();
  platform::testing::set_exit_hook([](int status) { throw ProcessExit{status}; });
}

void HeadlessFixture::TearDown() {
  if (backend) backend->settle();
  platform::testing::set_exit_hook(nullptr);
  platform::testing::set_clock(nullptr);
}

platform::AppHandle HeadlessFixture::start(platform::Builder builder, platform::AppContext context) {
  auto built = builder.build(std::move(context));
  if (!built.ok()) {
    ADD_FAILURE() << "the application was not built: " << built.error().display();
    return handle;
  }
  app.emplace(std::move(built).value());
  auto started = platform::headless::start_manual(*app);
  if (!started.ok()) ADD_FAILURE() << "the application did not start: " << started.error().display();
  handle = app->handle();
  return handle;
}

platform::AppHandle HeadlessFixture::start_shell(std::vector<std::string> args, platform::AppContext context) {
  auto builder = core::shell_builder(std::move(args));
  builder.setup(nullptr);
  return start(std::move(builder), std::move(context));
}

platform::WebviewWindow HeadlessFixture::open_window(platform::WindowOptions options) {
  auto window = handle.build_window(std::move(options));
  if (!window.ok()) {
    ADD_FAILURE() << "the window was not built: " << window.error().display();
    return platform::WebviewWindow();
  }
  return *window;
}

platform::WebviewWindow HeadlessFixture::open_window(const std::string& label, const std::string& url) {
  platform::WindowOptions options;
  options.label = label;
  options.url = url;
  return open_window(std::move(options));
}

std::vector<std::string> HeadlessFixture::stderr_lines() const { return backend->journal_with(std::string(kStderrPrefix)); }

std::vector<std::string> HeadlessFixture::stderr_texts() const {
  std::vector<std::string> texts;
  for (auto& line : stderr_lines()) texts.push_back(line.substr(kStderrPrefix.size()));
  return texts;
}

}  // namespace test_support
