// What the GTK backend's files share; nothing above src/platform/gtk/ includes it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_display.h"
#include "platform/gtk/gtk_loop.h"
#include "platform/gtk/gtk_paths.h"
#include "platform/gtk/gtk_recovery_list.h"
#include "platform/gtk/gtk_web_context.h"
#include "platform/gtk/web_extension/protocol.h"
#include "platform/machinery/backend.h"
#include "platform/machinery/bridge.h"
#include "platform/machinery/single_instance_socket.h"

namespace platform::gtk {

class PageRecovery;

// A window's way to its core: either may go first, and the core may have closed the window.
struct CoreLink {
  std::weak_ptr<WindowState> state;
  std::weak_ptr<CoreForBackends> core;
  // Runs fn with the core and the window's state while both live and the window is open.
  template <class F>
  void with_core(F fn) const {
    auto held_state = state.lock();
    auto held_core = core.lock();
    if (held_state && held_core && !held_core->window_closed(held_state)) fn(*held_core, held_state);
  }
};

class GtkBackend : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  std::string name() const override { return "gtk"; }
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
  void shutdown_services() override;
  Result<PhysicalPosition> cursor_position() override;

  WebKitWebContext* web_context(const AppContext& context) { return web_.get(context); }
  using RuleStore = gtk::RuleStore;
  RuleStore begin_rule(const std::string& identifier) { return web_.begin_rule(identifier); }
  WebKitWebView* site_view(const std::string& origin) const { return sites_.oldest_view(origin); }
  void join_site(const std::string& origin, WebKitWebView* view) { sites_.join(origin, view); }
  void leave_site(WebKitWebView* view) { sites_.leave(view); }
  // The primary monitor's top-left corner, where window positions are measured from.
  LogicalPosition primary_origin();
  void add_recovery(PageRecovery* recovery) { recoveries_.add(recovery); }
  void remove_recovery(PageRecovery* recovery) { recoveries_.remove(recovery); }

 private:
  [[noreturn]] void restart_now(const AppHandle& app);

  std::atomic<std::thread::id> main_id_;
  TaskQueue queue_;
  PrimaryMonitor monitor_;
  HeapTrim icon_trim_;
  ProgramPaths paths_;

  std::mutex services_mutex_;
  std::unique_ptr<SingleInstanceSocket> instance_;

  WebContext web_{paths_};
  SiteProcesses sites_;
  RecoveryList recoveries_;
};

// ---- the page bridge ----

// Same scheme, host and port (the default port of the scheme counting as written out).
bool same_origin(const std::string& a, const std::string& b);
// A content rule list that blocks the address (any fragment) as a top-frame document and
// nothing else; sub-frames may still load it.
std::string top_frame_block_rules(const std::string& url);

// An address split from its user name and password, which the engine never sees: they
// answer the host's authentication challenge instead.
struct SignIn {
  std::string url;  // the address without user-info
  std::string origin;
  std::string user, password;  // percent-decoded; both empty when the address has none
};
SignIn split_sign_in(const std::string& url);
// Scheme, host, port and path only: what a log line may say of an address.
std::string loggable_address(const std::string& url);

// ---- web view settings ----

// Sets a preference by its WebKit (macOS) preference name.
Status set_webkit_preference(WebKitSettings* settings, const std::string& key, bool value);
// Maps the browser argument onto the engine's settings; false when the engine has none.
bool apply_browser_argument(WebKitSettings* settings, const std::string& argument);

// ---- windows ----

Result<std::unique_ptr<NativeWindow>> create_gtk_window(GtkBackend& backend, const NewWindow& window);

// ---- services ----

// True when the text is a link of one of the schemes (compared without case).
bool is_scheme_link(const std::string& text, const std::vector<std::string>& schemes);
std::shared_ptr<Opener> make_opener();
std::shared_ptr<DeepLink> make_deep_link(std::vector<std::string> args, std::vector<std::string> schemes);
// Shows the fatal dialog that the dialog helper would have shown (blocking), when a display exists.
void present_fatal_dialog(const std::vector<std::string>& helper_args);
// While one is up, queued tasks wait.
extern std::atomic<int> g_modal_dialogs;

}  // namespace platform::gtk
