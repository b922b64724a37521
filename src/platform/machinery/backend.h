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
#include "platform/machinery/bridge.h"

namespace platform {

// The core's record of one window. A backend holds it only to name the window back to the
// core; what is inside is the core's own.
struct WindowState;

// All a backend may ask of the core. Every call is made on the main thread, for a window
// the backend was asked to make.
class CoreForBackends {
 public:
  virtual const AppContext& context() const = 0;
  // Destroyed, or on its way out: the window's handlers are not told of it any more.
  virtual bool window_closed(const std::shared_ptr<WindowState>& w) const = 0;
  virtual void native_close_requested(const std::shared_ptr<WindowState>& w) = 0;
  virtual void native_focus_changed(const std::shared_ptr<WindowState>& w, bool focused) = 0;
  virtual void native_destroyed(const std::shared_ptr<WindowState>& w) = 0;
  virtual bool decide_navigation(const std::shared_ptr<WindowState>& w, const std::string& url) = 0;
  virtual bool decide_new_window(const std::shared_ptr<WindowState>& w, const std::string& url) = 0;
  // A message from the bridge's world of the window's top frame. Its answer, from whatever
  // thread the command answers on, goes back through reply on the main thread.
  virtual void page_message(const std::shared_ptr<WindowState>& w, const std::string& text,
                            const ShownDocument& shown, BridgeReply reply) = 0;
  // The same for a call already taken apart (raw bytes have no text form on the wire).
  virtual void page_request(const std::shared_ptr<WindowState>& w, BridgeCall call, const ShownDocument& shown,
                            BridgeReply reply) = 0;
  // Whether a document at this address may be granted any command in the window; false
  // means every call it makes is refused with the access check's refusal.
  virtual bool page_granted_anything(const std::shared_ptr<WindowState>& w, const std::string& url) = 0;

 protected:
  ~CoreForBackends() = default;
};

// What a backend is given to make a window: valid for the create_window call only.
struct NewWindow {
  const std::string& label;
  const WindowOptions& options;
  std::shared_ptr<WindowState> state;
  std::weak_ptr<CoreForBackends> core;  // weak: the core owns the backend
};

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
  virtual Result<std::unique_ptr<NativeWindow>> create_window(const NewWindow& window) = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual Result<std::filesystem::path> local_data_dir(const std::string& identifier) = 0;
  virtual Result<std::filesystem::path> executable_path() = 0;
  // Starts a service while the application is built; a failure ends the build.
  virtual Status start_service(const ServiceSpec& spec, const AppHandle& app) = 0;
  virtual Result<std::shared_ptr<Opener>> opener(const AppHandle& app) = 0;
  virtual Result<std::shared_ptr<DeepLink>> deep_link(const AppHandle& app) = 0;
  // Ends this process and starts the executable again with the same arguments.
  virtual void restart(const AppHandle& app) = 0;
  // An update service the backend brings in place of the platform's own (updater/); none
  // for the platform's.
  virtual std::shared_ptr<Updater> own_update_service() { return nullptr; }
  // Told of each window build before its label is registered.
  virtual void window_build_begins(const std::string& label) { (void)label; }
  // Whether a window may bear the image; asked before a window is built.
  virtual Status check_icon(const Image& image) { return check_icon_pixels(image); }
  // Called once the loop has ended (services release what they hold).
  virtual void shutdown_services() {}
  // Runs `changed` on the main thread after each change of the monitors; a backend that
  // hears of none never runs it.
  virtual void on_monitors_changed(std::function<void()> changed) { (void)changed; }
  // The pointer's position on the desktop, in physical pixels.
  virtual Result<PhysicalPosition> cursor_position() {
    return Error{ErrorKind::Unsupported, "the cursor position is not available on this platform"};
  }
};

}  // namespace platform
