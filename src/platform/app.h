// The application: builder, handle, events, the main-thread rule.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/command.h"
#include "platform/json.h"
#include "platform/result.h"
#include "platform/services.h"
#include "platform/window.h"

namespace platform {

class AppCore;
class Backend;

// A page asset the application serves itself.
struct Asset {
  std::string mime_type;
  std::vector<std::uint8_t> bytes;  // as stored
  bool gzip = false;                // bytes are gzip-compressed
};

// The assets interface: the pages the application serves itself on its own scheme.
struct Assets {
  // Called once with the application when it is built; may be empty.
  std::function<void(const AppHandle& app)> setup;
  // A page's decompressed bytes (gzip false); none for a path the application lacks.
  std::function<std::optional<Asset>(const std::string& path)> get;
  // Every path with its asset as stored.
  std::function<void(const std::function<void(const std::string& path, const Asset& stored)>& each)> iterate;
  // The content-security-policy hashes of a page.
  std::function<std::vector<std::string>(const std::string& path)> csp_hashes;
};

// What the shell hands the framework at start-up; never changed afterwards.
struct AppContext {
  std::string identifier;    // bundle identifier: names the data folder and the instance socket
  std::string product_name;
  std::string version;
  Json plugin_settings = Json::object();  // per-service settings, by service name
  std::optional<Image> default_window_icon;
  Assets assets;
  CommandAuthority authority;  // absent: every page call is refused
  GrantsAnyCommand grants_any_command;  // absent: any page may be granted something
  // The application's own resources; a relative path is taken from the executable's folder,
  // so that an installed tree finds them wherever it was installed.
  std::filesystem::path resource_dir;
};

struct Event {
  std::string name;
  Json payload;
  std::uint64_t id = 0;             // listener id that received it
  bool from_page = false;           // emitted by a page through the bridge
  std::optional<std::string> source_label;
};
using EventHandler = std::function<void(const Event&)>;
using ListenerId = std::uint64_t;

class WeakAppHandle;

// Cheap to copy; every copy names the same application.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  bool valid() const { return core_ != nullptr; }
  const AppContext& context() const;

  // Runs at once on the main thread; queued from any other thread (fails once the
  // loop no longer takes tasks; the task is then released without running).
  Status run_on_main_thread(std::function<void()> task) const;
  bool on_main_thread() const;

  std::optional<WebviewWindow> get_webview_window(const std::string& label) const;
  // A snapshot of label and window pairs, in no defined order.
  std::vector<std::pair<std::string, WebviewWindow>> webview_windows() const;
  Result<WebviewWindow> build_window(WindowOptions options) const;
  // Whether the framework takes the image as a window icon, before any window is built.
  Status check_window_icon(const Image& icon) const;

  Result<std::optional<Monitor>> primary_monitor() const;
  // Runs on the main thread each time the monitors have changed (one added or removed, the
  // screen resized), once the primary monitor reads as it is now. A change of the primary
  // alone is heard only with the next of those (docs/on-top-windows.md).
  void on_monitors_changed(std::function<void()> changed) const;

  // Native listeners hear native events only, unless they ask for page events too:
  // a page can never forge a service event.
  ListenerId listen(const std::string& event, EventHandler handler, bool page_events_too = false) const;
  void unlisten(ListenerId id) const;
  // Emits to native listeners and to every page.
  void emit(const std::string& event, const Json& payload) const;
  void emit_to(const std::string& label, const std::string& event, const Json& payload) const;

  // Always queued; the loop ends and the process exits with the code.
  void exit(int code) const;
  // Replaces the process by a new instance with the same arguments.
  void restart() const;

  Result<std::filesystem::path> local_data_dir() const;
  Result<std::filesystem::path> executable_path() const;
  const std::vector<std::string>& args() const;

  Result<std::shared_ptr<Updater>> updater() const;
  Result<std::shared_ptr<Opener>> opener() const;
  Result<std::shared_ptr<DeepLink>> deep_link() const;

  // A hold that does not keep the application alive (for subscriptions it outlives).
  WeakAppHandle weak() const;

 private:
  friend struct Internals;
  std::shared_ptr<AppCore> core_;
};

class WeakAppHandle {
 public:
  WeakAppHandle() = default;
  // None once the application is gone.
  std::optional<AppHandle> lock() const;

 private:
  friend class AppHandle;
  std::weak_ptr<AppCore> core_;
};

using SetupStep = std::function<Status(const AppHandle&)>;
// The application's answer to the system asking it to end (the session ends, its terminal
// goes away, an interrupt): it runs on the main thread, after the setup step, and ends the
// process. Should the process still run a while later, it ends at once, its services let go
// first.
using EndRequest = std::function<void(const AppHandle&)>;

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  AppHandle handle() const { return AppHandle(core_); }
  // Runs the event loop (the setup step first) until exit; answers the exit code.
  Result<int> run();

 private:
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  Builder();
  Builder& service(ServiceSpec spec);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupStep step);
  // Without one the system's request ends the process as it always did.
  Builder& on_end_request(EndRequest step);
  Builder& args(std::vector<std::string> args);
  Builder& backend(std::shared_ptr<Backend> backend);

  // Starts the services in order (a second launch ends the process here with 0).
  Result<App> build(AppContext context);
  // build() and run(), returning only when either fails: once the loop has run, the process
  // ends with the exit code.
  Error run(AppContext context);

 private:
  std::vector<ServiceSpec> services_;
  CommandHandler handler_;
  SetupStep setup_;
  EndRequest end_request_;
  std::vector<std::string> args_;
  std::shared_ptr<Backend> backend_;
};

// The backend a Builder uses when none is given.
using BackendFactory = std::function<std::shared_ptr<Backend>()>;
void set_default_backend(BackendFactory factory);

}  // namespace platform
