// A window's web view: its settings and scripts, loads, evaluation, the UI-process half of the
// page bridge (gtk_page_bridge.cpp) and the access verdict it tells the extension. The view
// in the site's shared web process gives way to a fresh one, with a process of its own, for
// a document of another origin. The engine's signals of a top-frame load go to the window's
// loads (gtk_navigation.h), and the view does what each answers; the page's recovery loads
// the view the window shows.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gtk_core_link.h"
#include "platform/gtk/gtk_navigation.h"
#include "platform/gtk/gtk_owned.h"
#include "platform/gtk/gtk_preferences.h"
#include "platform/gtk/gtk_recovery.h"
#include "platform/gtk/gtk_user_scripts.h"
#include "platform/gtk/gtk_window_host.h"

namespace platform::gtk {

class SignIns;

class Preferences : public NativeWebview {
 public:
  explicit Preferences(WebKitSettings* settings) : settings_(settings) {}
  Status set_preference(const std::string& key, bool value) override {
    return set_webkit_preference(settings_, key, value);
  }

 private:
  WebKitSettings* settings_;
};

// The window's scripts, in a content manager its views share: `fresh`, one nothing has been
// added to, or a new one.
GOwned<WebKitUserContentManager> window_content(const std::string& initialization_script,
                                                GOwned<WebKitUserContentManager> fresh = {});

class WebView {
 public:
  // `own` is the address the window was opened on, without its credentials; challenges are
  // answered from `sign_ins`, which outlives the view.
  WebView(const WindowHost& host, CoreLink link, std::string label, std::string own, bool transparent,
          WebKitUserContentManager* ucm, const SignIns& sign_ins);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Makes the view, in the site's shared web process when the site has a window open; `ready`
  // is the site's view made ahead with the window's content manager, taken in its place.
  void build(CoreForBackends& core, const WindowOptions& options, GOwned<WebKitWebView> ready = {});
  // A view never put in a window goes.
  void discard();
  // The window goes: nothing of the view reaches it again, nor loads.
  void detach();
  // Shows the view in the window.
  void put_in(GtkWidget* window);

  // Every view the window shows, this one and each that takes its place, calls `handler`
  // on a press before its own handler takes the press.
  void on_press(GCallback handler, gpointer data);
  // Whether the pointer is over a field that takes typing, by the view's last hit test.
  bool over_editable() const { return over_editable_; }

  GtkWidget* widget() const { return view_ ? GTK_WIDGET(view_) : nullptr; }
  NativeWebview& preferences() { return *preferences_; }
  // The first load, which the core has not asked about yet.
  void start(const std::string& address);
  // A load the core asked for; what the page had pending is dropped.
  void load(const std::string& address);
  // Runs in the document the view shows, and in none while a fresh view has none yet.
  Status eval(const std::string& script, std::function<void(const std::string&)> callback);
  void emit_to_page(const std::string& event, const Json& payload);
  // The document the top frame shows, or where a fresh view is going; else `fallback`.
  std::string address(const std::string& fallback) const;

 private:
  WebKitWebView* make_view(WebKitWebView* related, GOwned<WebKitWebView> ready = {});
  void release(WebKitWebView* view);
  bool must_leave_site(const std::string& target) const;
  void leave_site(const std::string& target, WebKitURIRequest* request);
  // What the view does with the answer to one of the engine's signals: whether the signal is
  // taken (TRUE to the engine).
  bool act(LoadVerdict verdict);
  // A load of the page's own, asked of the navigation handler as any load is.
  void load_again(const std::string& address);
  void ask_new_window(const char* uri);
  bool may_capture_media() const;
  void tell_access();

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  static gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static void on_uri(GObject*, GParamSpec*, gpointer self);
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static void on_mouse_target(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self);

  WindowHost host_;
  CoreLink link_;
  std::string label_;
  std::string own_;
  std::string own_origin_;
  bool transparent_;
  const SignIns& sign_ins_;

  GOwned<WebKitUserContentManager> ucm_;
  TopFrameLoads loads_;
  GOwned<WebKitSettings> settings_;
  std::unique_ptr<Preferences> preferences_;
  WebKitWebContext* context_ = nullptr;  // the backend's
  WebKitWebView* view_ = nullptr;        // the window's container holds it
  GtkWidget* window_ = nullptr;          // the window it is shown in
  GCallback press_handler_ = nullptr;    // the window's, for each view
  gpointer press_data_ = nullptr;
  bool in_site_ = false;                 // whether the view is in the site's shared web process
  bool over_editable_ = false;           // the pointer is over a field that takes typing

  // Scripts without a callback, in order, for a first document of the window's own origin.
  FirstDocumentScripts before_first_commit_;
  // The document the top frame of the view shows: empty in a fresh view until its first
  // commit, when `moving_to_` is where it goes.
  std::string committed_uri_;
  std::string committed_origin_;
  bool committed_granted_ = false;  // whether the access table may grant that document anything
  std::string moving_to_;

  std::unique_ptr<PageRecovery> recovery_;  // the page back after its process ended or its load failed
};

}  // namespace platform::gtk
