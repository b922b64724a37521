// What a backend supplies: the event loop, native windows and the services.
// Everything else (labels, the main-thread rule, events, the bridge) is shared.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"

namespace platform {

// One native window with its web view; every call is made on the main thread.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
  virtual void set_size(LogicalSize size) = 0;
  virtual void set_min_size(std::optional<LogicalSize> size) = 0;
  virtual void set_max_size(std::optional<LogicalSize> size) = 0;
  virtual void set_position(LogicalPosition position) = 0;
  virtual void set_ignore_cursor_events(bool ignore) = 0;
  virtual void start_dragging() = 0;
  // Loads an address the navigation handler already allowed.
  virtual void load_url(const std::string& url) = 0;
  // callback may be empty; when given, it runs once on the main thread or is released.
  virtual Status eval(const std::string& script, std::function<void(const std::string&)> callback) = 0;
  virtual NativeWebview& webview() = 0;
  // Hands an event to the page shown now (the one url() names); never to a later one.
  virtual void emit_to_page(const std::string& event, const Json& payload) = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<std::string> url() = 0;
  virtual LogicalSize inner_size() = 0;
  virtual LogicalPosition outer_position() = 0;
  virtual double scale_factor() = 0;
  virtual std::string title() = 0;
  virtual void destroy() = 0;

  // Queries and the maximize toggle that pages reach through the window commands; the
  // defaults hold for a window without decorations that is never maximized.
  virtual LogicalPosition inner_position() { return outer_position(); }
  virtual LogicalSize outer_size() { return inner_size(); }
  virtual Result<bool> is_maximized() { return false; }
  virtual Result<bool> is_fullscreen() { return false; }
  virtual void toggle_maximize() {}
  // "light" or "dark"; none when the system does not say.
  virtual std::optional<std::string> theme() { return std::nullopt; }
};

// The one rule for an image a window may bear: pixels that match its size, at most 4096 square.
Status check_icon_pixels(const Image& image);

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string name() const = 0;
  virtual bool is_main_thread() = 0;
  // Queues a task to the loop; false (and the task released) once the loop has ended.
  virtual bool enqueue(std::function<void()> task) = 0;
  // Runs the loop on the calling thread: on_ready first, then until quit().
  virtual Status run_loop(std::function<Status()> on_ready) = 0;
  virtual void quit(int code) = 0;
  virtual Result<std::unique_ptr<NativeWindow>> create_window(const std::shared_ptr<WindowState>& state) = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual Result<std::filesystem::path> local_data_dir(const std::string& identifier) = 0;
  virtual Result<std::filesystem::path> executable_path() = 0;
  // Starts a service while the application is built; a failure ends the build.
  virtual Status start_service(const ServiceSpec& spec, const AppHandle& app) = 0;
  virtual Result<std::shared_ptr<Updater>> updater(const AppHandle& app) = 0;
  virtual Result<std::shared_ptr<Opener>> opener(const AppHandle& app) = 0;
  virtual Result<std::shared_ptr<DeepLink>> deep_link(const AppHandle& app) = 0;
  // Ends this process and starts the executable again with the same arguments.
  virtual void restart(const AppHandle& app) = 0;
  // Tests: runs on_ready on the calling thread and leaves the loop open for pumping.
  virtual Status start_manual(std::function<Status()> on_ready) {
    (void)on_ready;
    return Error{ErrorKind::Unsupported, "this backend has no manual loop"};
  }
  // Whether a window may bear the image; asked before a window is built.
  virtual Status check_icon(const Image& image) { return check_icon_pixels(image); }
  // Told of each build before its label is registered (tests place a rival window there).
  virtual void before_build(const std::string& label) { (void)label; }
  // Called once the loop has ended (services release what they hold).
  virtual void shutdown_services() {}
  // The pointer's position on the desktop, in physical pixels.
  virtual Result<PhysicalPosition> cursor_position() {
    return Error{ErrorKind::Unsupported, "the cursor position is not available on this platform"};
  }
};

}  // namespace platform
