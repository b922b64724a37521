#include "core/startup.h"

#include <new>
#include <optional>

#include "core/deep_links.h"
#include "core/dispatcher.h"
#include "core/main_window.h"
#include "core/neighbours.h"
#include "core/shutdown.h"
#include "core/site_origin.h"
#include "core/startup_log.h"
#include "core/updates.h"
#include "core/window_recipe.h"
#include "platform/diag.h"
#include "platform/runtime.h"
#include "url/text.h"

namespace core {

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

std::vector<std::string> process_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  if (!argv) return args;
  for (int i = 0; i < argc; ++i)
    if (argv[i]) args.emplace_back(argv[i]);
  return args;
}

}  // namespace

std::string command_line_argument_text(std::string_view raw) { return url::to_valid_utf8(raw); }

platform::Builder shell_builder(std::vector<std::string> args) {
  platform::Builder builder;
  builder.service(platform::single_instance::init(
                      [](const platform::AppHandle& app, std::vector<std::string> launch_args, std::string cwd) {
                        handle_second_launch(app, launch_args, cwd);
                      }))
      .service(platform::global_shortcut::init())
      .service(platform::updater::init())
      .service(platform::opener::init())
      .service(platform::deep_link::init())
      .invoke_handler(handle_shell_command)
      .setup(setup_desktop_shell)
      // The session's end is the user's leaving too: the shell ends as when its main window closes.
      .on_end_request(shutdown_desktop_shell)
      .args(std::move(args));
  return builder;
}

config::ShellContext build_context_on_own_thread(config::EmbeddedAssetTable assets, const ContextBuild& build) {
  std::optional<config::ShellContext> context;
  bool failed = false;
  bool out_of_memory = false;
  auto thread = platform::spawn_joinable(
      platform::ThreadSpec{std::string("shell-context"), kContextThreadStack},
      [&context, &failed, &out_of_memory, &build, assets = std::move(assets)]() mutable {
        try {
          context = build(std::move(assets));
        } catch (const std::bad_alloc&) {
          out_of_memory = true;
        } catch (const std::exception& e) {
          platform::diag::eprintln(std::string("[corvelind-startup] ") + e.what());
          failed = true;
        } catch (...) {
          failed = true;
        }
      });
  if (!thread.ok()) {
    platform::diag::eprintln("[corvelind-startup] unable to create thread with 8MiB stack: " +
                             thread.error().display());
    platform::diag::exit_process(101);
  }
  auto joined = thread->join();
  // Out of memory is no bad constant: it aborts, as any failed allocation does.
  if (out_of_memory) platform::diag::abort_process("[corvelind-startup] out of memory while building the built-in context");
  if (failed || !joined.ok() || !context) {
    platform::diag::eprintln("[corvelind-startup] the built-in context failed while it was being created");
    platform::diag::exit_process(101);
  }
  return std::move(*context);
}

platform::Status setup_desktop_shell(const platform::AppHandle& app) {
  append_startup_log(app, "setup start");
  prime_site_origin_cache(app);

  auto opened = open_main_window(app);
  if (!opened.ok()) {
    const auto& text = opened.error().display();
    append_startup_log(app, "open_main_window failed: " + text);
    show_fatal_startup_error(window_open_failure_text(text));
    return opened.error();
  }

  if (auto main = app.get_webview_window(kMainWindowLabel)) {
    (void)main->with_webview([](platform::NativeWebview& webview) { apply_media_capture_preferences(webview); });
  }

  if (auto start = neighbours().start_push_to_talk) start(app);

  std::vector<std::string> args;
  for (const auto& arg : app.args()) args.push_back(command_line_argument_text(arg));
  if (auto link = last_deep_link(args)) act_on_deep_link(app, *link);

  listen_for_deep_links(app);

  if (auto spawn = neighbours().spawn_preference_poll) spawn(app);
  spawn_updater_check(app);

  append_startup_log(app, "setup complete");
  return {};
}

void run(int argc, char** argv) {
  // A failed setup step has shown its own dialog; the start-up failure one must not follow.
  bool setup_failed = false;
  auto builder = shell_builder(process_arguments(argc, argv));
  builder.setup([&setup_failed](const platform::AppHandle& app) {
    auto status = setup_desktop_shell(app);
    if (!status.ok()) setup_failed = true;
    return status;
  });

  auto context = build_context_on_own_thread(config::build_embedded_asset_table());

  // The rest of the context stays alive beside the part the platform takes.
  const platform::Error failure = builder.run(std::move(context.app_context));
  if (setup_failed) {
    platform::diag::eprintln("[corvelind-startup] setup step failed: " + failure.display());
    platform::diag::exit_process(1);
  }
  show_fatal_startup_error(startup_failure_text(failure.display()));
  platform::diag::exit_process(1);
}

}  // namespace core
