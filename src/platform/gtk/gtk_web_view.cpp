// The web view: its settings, scripts, loads and the requests its pages make.
#include "platform/gtk/gtk_web_view.h"

#include "platform/diag.h"
#include "platform/gtk/gtk_addresses.h"
#include "platform/gtk/gtk_navigation.h"
#include "platform/gtk/gtk_sign_in.h"
#include "platform/gtk/gtk_user_scripts.h"

namespace platform::gtk {

namespace {

// A form: a method other than GET or HEAD, which is never sent twice by the shell on its own.
bool sends_form(WebKitURIRequest* request) {
  const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
  return method && g_ascii_strcasecmp(method, "GET") != 0 && g_ascii_strcasecmp(method, "HEAD") != 0;
}

}  // namespace

GOwned<WebKitUserContentManager> window_content(const std::string& initialization_script) {
  GOwned<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  add_start_scripts(ucm.get(), initialization_script);
  return ucm;
}

WebView::WebView(const WindowHost& host, CoreLink link, std::string label, std::string own, bool transparent,
                 WebKitUserContentManager* ucm, TopFrameGuard& guard, const SignIns& sign_ins)
    : host_(host),
      link_(std::move(link)),
      label_(std::move(label)),
      own_(std::move(own)),
      transparent_(transparent),
      guard_(guard),
      sign_ins_(sign_ins),
      ucm_(g_ref(ucm)) {}

void WebView::build(CoreForBackends& core, const WindowOptions& options) {
  settings_.reset(webkit_settings_new());
  // Every request of a page for a window reaches the new-window handler, not only clicked ones.
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), TRUE);
  if (options.browser_argument && !apply_browser_argument(settings_.get(), *options.browser_argument))
    diag::eprintln("[platform] window `" + label_ + "`: browser argument not supported by this engine: " +
                   *options.browser_argument);
  preferences_ = std::make_unique<Preferences>(settings_.get());

  // The site's windows share the web process of the site's first open window; each keeps its
  // own scripts, settings and page in it. A window of no site starts one of its own.
  context_ = host_.web.get(core.context());
  const std::string site = document_origin(own_);
  view_ = make_view(site.empty() ? nullptr : host_.sites.oldest_view(site));
  if (!site.empty()) {
    host_.sites.join(site, view_);
    in_site_ = true;
  }
  recovery_ = std::make_unique<PageRecovery>(host_.recoveries, view_, label_, own_, [link = link_] {
    bool open = false;
    link.with_core([&](CoreForBackends&, const std::shared_ptr<WindowState>&) { open = true; });
    return open;
  });
}

void WebView::discard() {
  // Checked pixels fail to scale only when memory runs out: the view goes, nothing is shown.
  WebKitWebView* view = view_;
  detach();
  recovery_.reset();
  if (view) GOwned<WebKitWebView> never_shown(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
}

// The view hears nothing more of this web view and leaves the site's shared process.
void WebView::release(WebKitWebView* view) {
  g_signal_handlers_disconnect_by_data(view, this);
  host_.sites.leave(view);
}

void WebView::detach() {
  if (recovery_) recovery_->detach();  // a window that goes is not loaded again
  if (!view_) return;
  release(view_);
  view_ = nullptr;
  window_ = nullptr;
}

void WebView::put_in(GtkWidget* window) {
  window_ = window;
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

void WebView::start(const std::string& address) { webkit_web_view_load_uri(view_, address.c_str()); }

void WebView::load(const std::string& address) {
  if (!view_) return;
  if (recovery_) recovery_->load_asked();
  guard_.approve(address);
  webkit_web_view_load_uri(view_, address.c_str());
}

std::string WebView::address(const std::string& fallback) const {
  if (!committed_uri_.empty()) return committed_uri_;
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : fallback;
}

WebKitWebView* WebView::make_view(WebKitWebView* related) {
  // A related view takes the context of the view it relates to, which is this one.
  auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", ucm_.get(), "settings",
                                                      settings_.get(), nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                      "user-content-manager", ucm_.get(), "settings",
                                                      settings_.get(), nullptr));
  // Clear before the load starts, so no document of the window is drawn on white; the window's
  // RGBA visual comes with the window.
  if (transparent_) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), this);
  g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), this);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), this);
  g_signal_connect(view, "mouse-target-changed", G_CALLBACK(on_mouse_target), this);
  if (press_handler_) g_signal_connect(view, "button-press-event", press_handler_, press_data_);
  return view;
}

void WebView::on_mouse_target(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self) {
  static_cast<WebView*>(self)->over_editable_ = webkit_hit_test_result_context_is_editable(hit);
}

void WebView::on_press(GCallback handler, gpointer data) {
  press_handler_ = handler;
  press_data_ = data;
  if (view_) g_signal_connect(view_, "button-press-event", handler, data);
}

// about: documents take the origin of the page that made them.
bool WebView::must_leave_site(const std::string& target) const {
  return in_site_ && target.rfind("about:", 0) != 0 && !same_origin(target, own_);
}

// The engine keeps a related view in its shared process across origins: a document of
// another origin is loaded in a new view, with a web process of its own, in its place. The
// engine's request, when there is one, is sent as it stands: a form keeps its method and body.
void WebView::leave_site(const std::string& target, WebKitURIRequest* request) {
  WebKitWebView* old = view_;
  release(old);
  in_site_ = false;
  guard_.drop_holds();
  view_ = make_view(nullptr);
  over_editable_ = false;
  provisional_ = false;
  // The move stands for a new load: what the old view's page had pending goes with it.
  if (recovery_) {
    recovery_->load_asked();
    recovery_->moved_to(view_);
  }
  // The old view is in the middle of its own signal: it goes once that has returned.
  g_object_ref_sink(old);
  if (window_) {
    const bool focused = gtk_widget_has_focus(GTK_WIDGET(old));
    gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(old));
    put_in(window_);
    if (focused) gtk_widget_grab_focus(GTK_WIDGET(view_));
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer view) -> gboolean {
        GOwned<GObject> taken(G_OBJECT(view));  // the reference taken above
        return G_SOURCE_REMOVE;
      },
      old, nullptr);
  // Allowed already: the core is not asked again.
  guard_.approve(target);
  if (request)
    webkit_web_view_load_request(view_, request);
  else
    webkit_web_view_load_uri(view_, target.c_str());
}

void WebView::ask_new_window(const char* uri) {
  std::string target = uri ? uri : "";
  link_.with_core([&](CoreForBackends& core, const std::shared_ptr<WindowState>& state) {
    if (core.decide_new_window(state, target))
      diag::eprintln("[platform] window `" + label_ + "`: a new window for " + target +
                     " was allowed, but this backend opens none");
  });
}

// Whether a failed load sent a form is known only from its navigation. The engine names no
// frame there, so every frame's form to an address marks it until the top frame commits, or
// its load there fails: a wrong mark costs a try again, never a form asked for as a GET. The
// new view a move sends the request in sees it too, with its method.
void WebView::saw_navigation(const std::string& target, WebKitURIRequest* request) {
  if (!sends_form(request)) return;
  if (form_targets_.size() < kMaxFormTargets)
    form_targets_.insert(without_fragment(target));
  else
    forms_unknown_ = true;  // every failure counts as a form's
}

bool WebView::sent_form(const std::string& uri) const {
  return forms_unknown_ || form_targets_.contains(without_fragment(uri));
}

void WebView::forget_forms() {
  form_targets_.clear();
  forms_unknown_ = false;
}

// Media capture only for pages of the window's own site: same scheme, host and port as the
// address the window was opened on.
bool WebView::may_capture_media() const { return !committed_uri_.empty() && same_origin(committed_uri_, own_); }

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
  auto* self = static_cast<WebView*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      self->ask_new_window(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      auto* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      std::string target = uri ? uri : "";
      self->saw_navigation(target, request);
      // The request, with a form's body, is what the new view sends when the view must leave.
      WebKitURIRequest* leaving = self->must_leave_site(target) ? request : nullptr;
      const auto answer = self->guard_.decide(decision, target, webkit_navigation_action_is_redirect(action),
                                              self->provisional_, leaving);
      if (answer == TopFrameGuard::Answer::move_now) self->leave_site(target, request);
      return answer != TopFrameGuard::Answer::engine;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
      std::string target = uri ? uri : "";
      if (!self->guard_.allows_response(target)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // Before the document commits: a page of another origin never shares the site's process.
      // Most leave before their request does (above); this is for what no action showed.
      if (self->must_leave_site(target)) {
        // A form has been sent by now and its answer is the user's result: asked for again it
        // would be a GET of its address, or the form sent twice.
        if (sends_form(webkit_response_policy_decision_get_request(response))) {
          diag::eprintln("[platform] window `" + self->label_ +
                         "`: a form's page of another origin renders in the site's web process, as it cannot " +
                         "be asked for again: " + loggable_address(target));
          return FALSE;
        }
        webkit_policy_decision_ignore(decision);
        self->leave_site(target);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* WebView::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  static_cast<WebView*>(data)->ask_new_window(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

gboolean WebView::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && !WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
    return FALSE;  // every other kind keeps the engine's answer: refused
  if (self->may_capture_media())
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

gboolean WebView::on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  return static_cast<WebView*>(data)->sign_ins_.answer(request);
}

void WebView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->provisional_ = true;
      break;
    case WEBKIT_LOAD_COMMITTED: {
      const char* uri = webkit_web_view_get_uri(view);
      self->committed_uri_ = uri ? uri : "";
      self->committed_origin_ = document_origin(self->committed_uri_);
      self->provisional_ = false;
      // A form's answer, or the engine's page for a form that failed, under the form's address.
      const bool form = self->sent_form(self->committed_uri_) ||
                        (!self->failed_form_.empty() && without_fragment(self->committed_uri_) == self->failed_form_);
      self->forget_forms();  // sent, or failed and told
      self->failed_form_.clear();
      if (self->recovery_) self->recovery_->committed(self->committed_uri_, form);
      self->tell_access();
      if (!self->committed_once_) {
        self->committed_once_ = true;
        for (const auto& script : std::exchange(self->before_first_commit_, {}))
          webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                              nullptr, nullptr);
      }
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      self->provisional_ = false;
      break;
    default:
      break;
  }
}

gboolean WebView::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  self->provisional_ = false;
  // A refused top-frame load leaves the page as it was, without the engine's error page.
  if (auto blocked = uri ? self->guard_.blocked(uri) : std::nullopt) {
    if (const auto& leaving = *blocked) self->leave_site(webkit_uri_request_get_uri(leaving.get()), leaving.get());
    return TRUE;
  }
  // The engine's page says why meanwhile.
  if (self->recovery_ && uri && error) {
    const bool form = self->sent_form(uri);
    // A load stopped by a newer one leaves that one's mark, which may be for the same address.
    if (classify_load_failure(*error) != LoadFailure::Stopped) self->form_targets_.erase(without_fragment(uri));
    self->failed_form_ = form ? without_fragment(uri) : std::string();
    self->recovery_->load_failed(event, uri, *error, form);
  }
  return FALSE;
}

void WebView::on_uri(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  // While a load is provisional the address is the one asked for, not the one shown.
  if (self->provisional_ || !self->view_) return;
  const char* uri = webkit_web_view_get_uri(self->view_);
  if (!uri) return;
  // Moves within a document (history state, fragments) never change its origin.
  if (self->committed_uri_.empty()) {
    self->committed_uri_ = uri;
    self->committed_origin_ = document_origin(uri);
  } else if (same_origin(uri, self->committed_uri_)) {
    self->committed_uri_ = uri;
  }
}

void WebView::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  if (self->recovery_) self->recovery_->process_ended(reason, self->committed_uri_);
}

}  // namespace platform::gtk
