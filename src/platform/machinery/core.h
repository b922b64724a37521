// The application's shared machinery, used by every backend.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/machinery/backend.h"
#include "platform/machinery/bridge.h"

namespace platform {

// The machinery behind the public handles; reachable from the platform only.
struct Internals {
  static const std::shared_ptr<AppCore>& core(const AppHandle& app) { return app.core_; }
  static const std::shared_ptr<WindowState>& state(const WebviewWindow& window) { return window.state_; }
};

struct WindowState {
  std::string label;
  WindowOptions options;
  std::weak_ptr<AppCore> core;
  std::unique_ptr<NativeWindow> native;  // main thread only; null until made, and after destroy
  std::atomic<bool> destroyed{false};
  PendingCalls calls;  // main thread only

  std::mutex handlers_mutex;
  std::vector<WindowEventHandler> handlers;
};

class AppCore final : public CoreForBackends, public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(std::shared_ptr<Backend> backend, AppContext context, CommandHandler handler,
          SetupStep setup, std::vector<std::string> args);

  Backend& backend() { return *backend_; }
  const AppContext& context() const override { return context_; }
  const std::vector<std::string>& args() const { return args_; }
  AppHandle handle() { return AppHandle(shared_from_this()); }

  // The main-thread rule.
  Status run_on_main(std::function<void()> task);
  Status queue(std::function<void()> task);
  // Runs fn on the main thread and waits for its answer; fails if the loop is gone.
  template <class T>
  Result<T> call_main(std::function<Result<T>()> fn);

  // Windows.
  Result<WebviewWindow> build_window(WindowOptions options);
  std::optional<WebviewWindow> find_window(const std::string& label);
  std::vector<std::pair<std::string, WebviewWindow>> windows();
  Status window_action(const std::shared_ptr<WindowState>& w, std::function<void(NativeWindow&)> action);
  Status request_close(const std::shared_ptr<WindowState>& w);
  Status request_destroy(const std::shared_ptr<WindowState>& w);
  Status navigate(const std::shared_ptr<WindowState>& w, const std::string& url);

  // The backend's edge (main thread).
  bool window_closed(const std::shared_ptr<WindowState>& w) const override { return w->destroyed.load(); }
  void native_close_requested(const std::shared_ptr<WindowState>& w) override;
  void native_focus_changed(const std::shared_ptr<WindowState>& w, bool focused) override;
  void native_destroyed(const std::shared_ptr<WindowState>& w) override;
  bool decide_navigation(const std::shared_ptr<WindowState>& w, const std::string& url) override;
  bool decide_new_window(const std::shared_ptr<WindowState>& w, const std::string& url) override;
  void page_message(const std::shared_ptr<WindowState>& w, const std::string& text, const ShownDocument& shown,
                    BridgeReply reply) override;
  void page_request(const std::shared_ptr<WindowState>& w, BridgeCall call, const ShownDocument& shown,
                    BridgeReply reply) override;
  bool page_granted_anything(const std::shared_ptr<WindowState>& w, const std::string& url) override;
  // Sends a waiting call its answer; main thread only.
  Status answer_page_call(const std::shared_ptr<WindowState>& w, std::uint64_t id, const Answer& answer);
  // A call past the bridge; answers go back through deliver (any thread).
  void page_invoke(const std::shared_ptr<WindowState>& w, const std::string& frame_origin,
                   const std::string& key, CommandArgs args, Responder::Deliver deliver);

  // Events.
  ListenerId listen(const std::string& event, EventHandler handler, bool page_events_too);
  void unlisten(ListenerId id);
  void emit(const std::string& event, const Json& payload, bool from_page,
            std::optional<std::string> target_label, std::optional<std::string> source_label);

  // Lifecycle.
  Result<int> run();
  // The builder's setup step, run once the loop is ready.
  Status setup_step();
  Result<int> finish(const Status& status);
  int exit_code() const { return exit_code_.load(); }
  void request_exit(int code);
  bool loop_ended() const { return loop_ended_.load(); }

 private:
  void emit_window_event(const std::shared_ptr<WindowState>& w, const WindowEvent& e);
  // Listening is itself a command under the access check: asked for the page shown now.
  bool page_may_listen(const std::shared_ptr<WindowState>& w);
  void destroy_now(const std::shared_ptr<WindowState>& w);
  // Takes the window out of the registry and fails its waiting calls; false if it was out already.
  bool retire(const std::shared_ptr<WindowState>& w);

  std::shared_ptr<Backend> backend_;
  AppContext context_;
  CommandHandler handler_;
  SetupStep setup_;
  std::vector<std::string> args_;

  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WindowState>> windows_;

  struct Listener {
    std::string event;
    EventHandler handler;
    bool page_events_too;
  };
  std::mutex listeners_mutex_;
  std::map<ListenerId, Listener> listeners_;
  ListenerId next_listener_ = 1;

  std::atomic<bool> loop_ended_{false};
  std::atomic<int> exit_code_{0};
};

template <class T>
Result<T> AppCore::call_main(std::function<Result<T>()> fn) {
  if (backend_->is_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  // A task the loop drops unrun breaks the promise, and the wait ends with an error.
  struct Task {
    std::shared_ptr<std::promise<Result<T>>> p;
    std::function<Result<T>()> f;
    bool done = false;
    void operator()() { p->set_value(f()); done = true; }
  };
  auto task = std::make_shared<Task>(Task{promise, std::move(fn)});
  promise.reset();
  if (!backend_->enqueue([task]() mutable { (*task)(); })) return Error::failed_to_send();
  task.reset();
  try {
    return future.get();
  } catch (const std::future_error&) {
    return Error::failed_to_send();
  }
}

}  // namespace platform
