// A window's web view: its settings and scripts, loads, evaluation, the UI-process half of the
// page bridge (gtk_page_bridge.cpp) and the access verdict it tells the extension. The view
// in the site's shared web process gives way to a fresh one, with a process of its own, for
// a document of another origin; the page's recovery follows it.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/gtk_core_link.h"
#include "platform/gtk/gtk_owned.h"
#include "platform/gtk/gtk_preferences.h"
#include "platform/gtk/gtk_recovery.h"
#include "platform/gtk/gtk_window_host.h"

namespace platform::gtk {

class SignIns;
class TopFrameGuard;

class Preferences : public NativeWebview {
 public:
  explicit Preferences(WebKitSettings* settings) : settings_(settings) {}
  Status set_preference(const std::string& key, bool value) override {
    return set_webkit_preference(settings_, key, value);
  }

 private:
  WebKitSettings* settings_;
};

// The window's scripts, in a content manager its views share.
GOwned<WebKitUserContentManager> window_content(const std::string& initialization_script);

class WebView {
 public:
  // `own` is the address the window was opened on, without its credentials; navigations go
  // through `guard`, and challenges are answered from `sign_ins`: both outlive the view.
  WebView(const WindowHost& host, CoreLink link, std::string label, std::string own, bool transparent,
          WebKitUserContentManager* ucm, TopFrameGuard& guard, const SignIns& sign_ins);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Makes the view, in the site's shared web process when the site has a window open.
  void build(CoreForBackends& core, const WindowOptions& options);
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
  Status eval(const std::string& script, std::function<void(const std::string&)> callback);
  void emit_to_page(const std::string& event, const Json& payload);
  // The document the top frame shows, else `fallback`.
  std::string address(const std::string& fallback) const;

 private:
  WebKitWebView* make_view(WebKitWebView* related);
  void release(WebKitWebView* view);
  bool must_leave_site(const std::string& target) const;
  void leave_site(const std::string& target, WebKitURIRequest* request = nullptr);
  void saw_navigation(const std::string& target, WebKitURIRequest* request);
  bool sent_form(const std::string& uri) const;
  void forget_forms();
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
  bool transparent_;
  TopFrameGuard& guard_;
  const SignIns& sign_ins_;

  GOwned<WebKitUserContentManager> ucm_;
  GOwned<WebKitSettings> settings_;
  std::unique_ptr<Preferences> preferences_;
  WebKitWebContext* context_ = nullptr;  // the backend's
  WebKitWebView* view_ = nullptr;        // the window's container holds it
  GtkWidget* window_ = nullptr;          // the window it is shown in
  GCallback press_handler_ = nullptr;    // the window's, for each view
  gpointer press_data_ = nullptr;
  bool in_site_ = false;                 // whether the view is in the site's shared web process
  bool over_editable_ = false;           // the pointer is over a field that takes typing

  bool committed_once_ = false;
  std::vector<std::string> before_first_commit_;  // scripts without a callback, in order
  std::string committed_uri_;       // the document the top frame shows
  std::string committed_origin_;    // and its origin
  bool committed_granted_ = false;  // whether the access table may grant that document anything
  bool provisional_ = false;        // a new document is on its way
  static constexpr std::size_t kMaxFormTargets = 64;
  std::set<std::string> form_targets_;  // where forms went since the top frame's last end, without fragment
  bool forms_unknown_ = false;          // more went: any failure may be a form's
  std::string failed_form_;             // a form's failed load, whose engine page has yet to commit

  std::unique_ptr<PageRecovery> recovery_;  // the page back after its process ended or its load failed
};

}  // namespace platform::gtk
