// What the headless backend's parts share: its state, and the window it makes.
#pragma once

#include <condition_variable>
#include <deque>

#include "platform/headless/headless.h"

namespace platform::headless {

struct HeadlessBackend::Impl {
  HeadlessBackend* self = nullptr;
  mutable std::mutex m;  // guards everything below but the task queue
  std::vector<std::string> journal;

  std::mutex qm;
  std::condition_variable qcv;
  std::deque<std::function<void()>> queue;
  bool ended = false;
  bool fail_posting = false;
  std::optional<int> quit_code;
  std::thread::id main_id = std::this_thread::get_id();

  std::deque<Error> build_failures;
  std::optional<Error> icon_failure;
  std::function<void(const std::string&)> before_build;
  std::map<std::string, std::size_t> builds_begun;  // every attempt, a taken label's too
  std::map<std::string, Error> query_failures;
  std::map<std::string, Error> eval_failures;
  std::set<std::string> raising_preferences;
  std::map<ServiceKind, Error> service_failures;
  Result<std::optional<Monitor>> monitor = std::optional<Monitor>(Monitor{
      std::string("Headless"), {1920, 1080}, {0, 0}, {1920, 1040}, {0, 0}, 1.0});
  Result<std::filesystem::path> data_dir = Error{ErrorKind::Io, "unset"};
  bool data_dir_set = false;
  std::filesystem::path made_dir;
  Result<std::filesystem::path> exe_path = Error{ErrorKind::Io, "unset"};
  bool exe_set = false;

  std::map<std::string, std::function<std::string(const std::string&)>> eval_answers;
  std::map<std::string, std::vector<std::string>> evaluations;
  // The latest window per label, as the core knows it; native is null once destroyed.
  struct Live {
    std::weak_ptr<WindowState> state;
    std::weak_ptr<CoreForBackends> core;
    NativeWindow* native = nullptr;
  };
  std::map<std::string, Live> live;
  std::map<std::string, std::shared_ptr<WindowView>> views;  // latest window per label

  // services
  bool another_instance = false;
  SecondLaunchCallback second_launch_cb;
  WeakAppHandle app;  // weak: the app owns this backend
  std::optional<std::vector<std::string>> current_links;
  std::vector<std::string> opened;
  std::optional<Error> opener_failure;
  std::function<Result<std::shared_ptr<Update>>()> update_check;
  std::shared_ptr<Updater> scripted_updater;  // made at the first ask
  bool platform_updates = false;  // the platform's own update service instead
  int restarts = 0;
  std::vector<std::string> restart_args;
  std::vector<ServiceKind> started;

  std::uint64_t page_calls = 0;  // the numbers a page gives its calls

  void record(std::string e) {
    std::lock_guard lock(m);
    journal.push_back(std::move(e));
  }
};

// The folders local_data_dir makes: each is removed with its backend, and those of backends a
// test never let go at the process's exit, so that test runs leave no folders behind.
void keep_made_folder(const std::filesystem::path& folder);
void remove_made_folder(const std::filesystem::path& folder);

}  // namespace platform::headless
