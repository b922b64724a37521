// The one web context of the process, with what hangs on it: the application's pages on its
// own scheme, the refused downloads, the kept data without an HTTP cache, the store content
// rules are compiled in, and the grouping of a site's views into one web process.
#pragma once

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/gtk/gtk_owned.h"
#include "platform/gtk/gtk_paths.h"
#include "platform/gtk/gtk_processes.h"

namespace platform::gtk {

// The private folder that compiled content rules pass through. They name the refused
// addresses, so it is there only while a rule is in flight: made for the first, removed
// after the last, never under a rule still compiling.
class RuleFolder {
 public:
  // `path` lies in a private folder of the user: the run-time folder, or `made_for_it`, a
  // folder of the temporary one that this process has just made for it alone, there while
  // `path` is.
  explicit RuleFolder(std::filesystem::path path, std::filesystem::path made_for_it = {});
  // Whether a rule may compile now: only in the user's own private folder, which this
  // process made (again) and still has. A refusal is no begin: no end follows it.
  bool begin();
  void end();  // once the rule's compiled file is removed
  const std::filesystem::path& path() const { return path_; }

 private:
  bool make();
  bool still_ours() const;

  std::filesystem::path path_;
  std::filesystem::path made_for_it_;
  // The folder of the temporary one as this process made it, while it is there.
  bool made_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int in_flight_ = 0;  // main thread only
};

// Where content rules are compiled, with the caller's rule in flight until it calls
// folder->end(); each compiled file is removed once loaded. No store: no rule may compile,
// and nothing is to end.
struct RuleStore {
  WebKitUserContentFilterStore* store = nullptr;
  std::shared_ptr<RuleFolder> folder;
};

class WebContext {
 public:
  explicit WebContext(ProgramPaths& paths) : paths_(paths) {}
  WebContext(const WebContext&) = delete;
  WebContext& operator=(const WebContext&) = delete;

  // Made on first use, for every window of the process.
  WebKitWebContext* get(const AppContext& context);
  RuleStore begin_rule(const std::string& identifier);
  // The context's network process, which every window's loads go through.
  NetworkProcess& network_process() { return network_process_; }

 private:
  ProgramPaths& paths_;
  NetworkProcess network_process_;
  GOwned<WebKitWebContext> context_;
  GOwned<WebKitUserContentFilterStore> rules_;
  std::shared_ptr<RuleFolder> rule_folder_;  // shared: a rule's removal may end after the context
};

// A view made ahead for the site's next window: related to the site's oldest view, with a
// content manager of its own that nothing has been added to, never loaded.
struct ReadyView {
  GOwned<WebKitWebView> view;  // not floating: held here until a window takes it
  GOwned<WebKitUserContentManager> ucm;
};

// The views that show a site's pages, by the site's origin. A new window of the site relates
// its view to the oldest of them, so that the site's windows share one web process; a view
// leaves before a document of another origin commits in it, and when it goes.
//
// Making a related view has the engine make its page in the site's process, which takes
// longer than the rest of a window's build; so once a site's window has loaded, one view is
// made ahead at idle, and the site's next window takes it instead of making one on the way
// to its first request. It holds nothing of a window until taken: no script, no setting of
// a window's, no load.
class SiteProcesses {
 public:
  SiteProcesses() = default;
  SiteProcesses(const SiteProcesses&) = delete;
  SiteProcesses& operator=(const SiteProcesses&) = delete;
  ~SiteProcesses();

  WebKitWebView* oldest_view(const std::string& origin) const;
  void join(const std::string& origin, WebKitWebView* view);
  void leave(WebKitWebView* view);

  // A view for the site's next window is made at idle, unless one is there or coming.
  void make_ready(const std::string& origin);
  // The view made ahead for the origin, while the view it relates to is still the site's
  // oldest and its process has not ended.
  std::optional<ReadyView> take_ready(const std::string& origin);

 private:
  struct Ready {
    ReadyView made;
    WebKitWebView* related = nullptr;
  };
  static gboolean make_at_idle(gpointer self);
  static void on_ready_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self);
  void drop_ready(const std::string& origin);

  std::map<std::string, std::vector<WebKitWebView*>> views_;  // main thread only
  std::map<std::string, Ready> ready_;
  std::vector<std::string> to_make_;
  guint idle_ = 0;
};

}  // namespace platform::gtk
