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

// The private folder that compiled content rules pass through. They name the refused
// addresses, so it is there only while a rule is in flight: made for the first, removed
// after the last, never under a rule still compiling.
class RuleFolder {
 public:
  explicit RuleFolder(std::filesystem::path path) : path_(std::move(path)) {}
  void begin();
  void end();  // once the rule's compiled file is removed
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int in_flight_ = 0;  // main thread only
};

// The system's network as the monitor reports it. Its reports come with every change of
// route or address, "available" again while it was; only a report after "unavailable" is the
// network's return, which failed loads are tried again at.
class NetworkAvailability {
 public:
  explicit NetworkAvailability(bool available) : available_(available) {}
  // A report of the monitor's; true when the network came back with it.
  bool came_back(bool available) {
    bool back = available && !available_;
    available_ = available;
    return back;
  }

 private:
  bool available_;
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

  // One web context for every window of the process, made on first use; it serves the
  // application's own pages on its scheme.
  WebKitWebContext* web_context(const AppContext& context);
  // Where content rules are compiled, with the caller's rule in flight until it calls
  // folder->end(); each compiled file is removed once loaded.
  struct RuleStore {
    WebKitUserContentFilterStore* store;
    std::shared_ptr<RuleFolder> folder;
  };
  RuleStore begin_rule(const std::string& identifier);
  // The views that show a site's pages, by the site's origin. A new window of the site relates
  // its view to the oldest of them, so that the site's windows share one web process; a view
  // leaves before a document of another origin commits in it, and when it goes.
  WebKitWebView* site_view(const std::string& origin) const;
  void join_site(const std::string& origin, WebKitWebView* view);
  void leave_site(WebKitWebView* view);
  // The primary monitor's top-left corner, where window positions are measured from.
  LogicalPosition primary_origin();
  // The windows' recoveries, told of second launches and of the network's return (main thread).
  void add_recovery(PageRecovery* recovery);
  void remove_recovery(PageRecovery* recovery);

 private:
  static gboolean drain(gpointer self);
  void drop_queue();
  std::optional<Monitor> read_primary_monitor();
  [[noreturn]] void restart_now(const AppHandle& app);
  void recover_pages(void (PageRecovery::*event)());
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);

  std::atomic<std::thread::id> main_id_;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  bool ended_ = false;
  bool loop_running_ = false;

  std::mutex monitor_mutex_;
  std::optional<Monitor> monitor_cache_;

  std::mutex data_dir_mutex_;
  std::optional<std::pair<std::string, Result<std::filesystem::path>>> data_dir_;  // by identifier

  std::mutex services_mutex_;
  std::unique_ptr<SingleInstanceSocket> instance_;

  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentFilterStore* filter_store_ = nullptr;
  std::map<std::string, std::vector<WebKitWebView*>> site_views_;  // main thread only
  std::shared_ptr<RuleFolder> rule_folder_;  // shared: a rule's removal may end after the backend

  std::vector<PageRecovery*> recoveries_;  // main thread only
  gulong network_watch_ = 0;
  NetworkAvailability network_{true};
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
