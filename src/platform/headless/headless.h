// The in-process backend: deterministic, pumped by the test, with one ordered journal
// of every action, evaluation and log line, and failures that tests inject.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/machinery/backend.h"

namespace platform::headless {

class HeadlessBackend;

// Makes a fresh headless backend the default one, with its scripted check in place of the
// update service, and the stderr sink its journal.
std::shared_ptr<HeadlessBackend> install();

// Runs the application's setup step now, on the calling thread, and leaves the loop to be
// pumped by hand; the application must run on a headless backend.
Status start_manual(const App& app);

// A scripted update: the chunks it reports and how its install ends.
class ScriptedUpdate : public Update {
 public:
  UpdateInfo update_info;
  std::vector<std::size_t> chunks;
  std::optional<std::uint64_t> content_length;
  Status result;
  Status download_result;  // how a separate download ends; install() then ends with result
  const UpdateInfo& info() const override { return update_info; }
  Status download_and_install(ChunkCallback on_chunk, FinishedCallback on_finished) override;
  Status download(ChunkCallback on_chunk, FinishedCallback on_finished) override;
  Status install() override;
};

struct WindowView {
  WindowOptions options;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool ignore_cursor_events = false;
  bool maximized = false;
  std::string url;
  LogicalSize size;
  LogicalPosition position;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  std::map<std::string, bool> preferences;
  std::vector<std::pair<std::string, Json>> page_events;
};

class HeadlessBackend : public Backend, public std::enable_shared_from_this<HeadlessBackend> {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // ---- Backend ----
  std::string name() const override { return "headless"; }
  bool is_main_thread() override;
  bool enqueue(std::function<void()> task) override;
  Status run_loop(std::function<Status()> on_ready) override;
  void quit(int code) override;
  Result<std::unique_ptr<NativeWindow>> create_window(const NewWindow& window) override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<std::filesystem::path> local_data_dir(const std::string& identifier) override;
  Result<std::filesystem::path> executable_path() override;
  Status start_service(const ServiceSpec& spec, const AppHandle& app) override;
  Result<std::shared_ptr<Opener>> opener(const AppHandle& app) override;
  Result<std::shared_ptr<DeepLink>> deep_link(const AppHandle& app) override;
  void restart(const AppHandle& app) override;
  Status check_icon(const Image& image) override;
  std::shared_ptr<Updater> own_update_service() override;
  void window_build_begins(const std::string& label) override;

  // ---- the journal ----
  void record(std::string entry);
  std::vector<std::string> journal() const;
  // Entries that start with the prefix, in order.
  std::vector<std::string> journal_with(const std::string& prefix) const;
  void clear_journal();
  // Builds asked for with the label, counted before the label is checked: a build refused
  // because the label is taken counts too.
  std::size_t builds_begun(const std::string& label) const;

  // ---- the loop ----
  void make_current_thread_main();
  // Runs queued tasks on the calling (main) thread until none is left; answers how many ran.
  std::size_t pump();
  // Pumps until pred holds (async tasks may still be posting); false on timeout.
  bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Drains the async runtime and the loop until both are quiet.
  void settle();
  bool ended() const;
  std::optional<int> quit_code() const;
  std::size_t queued() const;  // tasks waiting for the loop
  // The loop stops taking messages; queued tasks are released without running.
  void end_loop();

  // ---- failure injection ----
  void fail_next_builds(Error error, int count = 1);
  // Every window icon is refused with the error (none: the shared rule decides).
  void fail_icons(std::optional<Error> error);
  // Runs once, at the next build, before its label is registered.
  void before_next_build(std::function<void(const std::string& label)> hook);
  void fail_queries(const std::string& label, std::optional<Error> error);
  void fail_eval(const std::string& label, std::optional<Error> error);
  void fail_posting(bool fail);
  void set_primary_monitor(Result<std::optional<Monitor>> monitor);
  void set_local_data_dir(Result<std::filesystem::path> dir);
  void set_executable_path(Result<std::filesystem::path> path);
  // Setting this preference key raises, as an unknown key does.
  void make_preference_raise(const std::string& key);
  void fail_service_start(ServiceKind kind, Error error);

  // ---- scripted pages ----
  // Answers each evaluation in the window with JSON text ("" for no value).
  void set_eval_answer(const std::string& label, std::function<std::string(const std::string& script)> answer);
  // Evaluations the window received, in order.
  std::vector<std::string> evaluations(const std::string& label) const;
  // A navigation the page starts: asks the handler and loads when allowed.
  bool page_navigate(const std::string& label, const std::string& url);
  bool page_open_window(const std::string& label, const std::string& url);
  // A call through the bridge from a frame of the given origin; call on the main thread.
  std::shared_future<Answer> page_call(const std::string& label, const std::string& frame_origin,
                                       const std::string& key, CommandArgs args = Json::object());
  // page_call, then pumps until it is answered (nullopt on timeout).
  std::optional<Answer> page_call_wait(const std::string& label, const std::string& frame_origin,
                                       const std::string& key, CommandArgs args = Json::object(),
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void focus_event(const std::string& label, bool focused);
  void user_close(const std::string& label);

  std::optional<WindowView> window(const std::string& label) const;

  // ---- services ----
  void set_another_instance_running(bool running);
  // A second launch reaching the running instance.
  void second_launch(std::vector<std::string> args, std::string cwd);
  // A link opened with the application's scheme, as the deep-link service delivers it.
  void deliver_deep_link(const std::vector<std::string>& urls);
  void set_current_deep_links(std::optional<std::vector<std::string>> urls);
  std::vector<std::string> opened_urls() const;
  void fail_opener(std::optional<Error> error);
  // The check of the update service that install() puts in place of the platform's: nullptr,
  // no update; an error, the check fails.
  void script_update_check(std::function<Result<std::shared_ptr<Update>>()> check);
  // Applications reach the platform's own update service from now on.
  void use_platform_update_service();
  // The scripted check as the stand-in runs it: journalled as "update check".
  Result<std::shared_ptr<Update>> scripted_update_check();
  int restart_count() const;
  // The arguments the last restart handed the new instance.
  std::vector<std::string> restart_args() const;
  std::vector<ServiceKind> started_services() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::headless
