// The web view: its settings, scripts, loads and the requests its pages make.
#include "platform/diag.h"
#include "platform/gtk/gtk_user_scripts.h"
#include "platform/gtk/gtk_window.h"

namespace platform::gtk {

void GtkWindowImpl::build_web_view(CoreForBackends& core, const WindowOptions& options) {
  settings_ = webkit_settings_new();
  // Every request of a page for a window reaches the new-window handler, not only clicked ones.
  webkit_settings_set_javascript_can_open_windows_automatically(settings_, TRUE);
  if (options.browser_argument && !apply_browser_argument(settings_, *options.browser_argument))
    diag::eprintln("[platform] window `" + label_ + "`: browser argument not supported by this engine: " +
                   *options.browser_argument);
  preferences_ = std::make_unique<Preferences>(settings_);

  ucm_ = webkit_user_content_manager_new();
  add_start_scripts(ucm_, options.initialization_script);

  // The site's windows share the web process of the site's first open window; each keeps its
  // own scripts, settings and page in it. A window of no site starts one of its own.
  context_ = backend_.web_context(core.context());
  site_ = document_origin(options_.url);
  view_ = make_view(site_.empty() ? nullptr : backend_.site_view(site_));
  if (!site_.empty()) {
    backend_.join_site(site_, view_);
    in_site_ = true;
  }
}

WebKitWebView* GtkWindowImpl::make_view(WebKitWebView* related) {
  // A related view takes the context of the view it relates to, which is this one.
  auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", ucm_, "settings", settings_, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                      "user-content-manager", ucm_, "settings", settings_, nullptr));
  // Clear before the load starts, so no document of the window is drawn on white; the window's
  // RGBA visual comes with the window.
  if (options_.flags.transparent) {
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
  return view;
}

// about: documents take the origin of the page that made them.
bool GtkWindowImpl::must_leave_site(const std::string& target) const {
  return in_site_ && target.rfind("about:", 0) != 0 && !same_origin(target, options_.url);
}

// The engine keeps a related view in its shared process across origins: a document of
// another origin is loaded in a new view, with a web process of its own, in its place.
void GtkWindowImpl::leave_site(const std::string& target) {
  WebKitWebView* old = view_;
  backend_.leave_site(old);
  in_site_ = false;
  g_signal_handlers_disconnect_by_data(old, this);
  view_ = make_view(nullptr);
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
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    if (focused) gtk_widget_grab_focus(GTK_WIDGET(view_));
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer view) -> gboolean {
        g_object_unref(view);
        return G_SOURCE_REMOVE;
      },
      old, nullptr);
  // Allowed already: the core is not asked again.
  approved_url_ = target;
  webkit_web_view_load_uri(view_, target.c_str());
}

void GtkWindowImpl::ask_new_window(const char* uri) {
  std::string target = uri ? uri : "";
  with_core([&](CoreForBackends& core, const std::shared_ptr<WindowState>& state) {
    if (core.decide_new_window(state, target))
      diag::eprintln("[platform] window `" + label_ + "`: a new window for " + target +
                     " was allowed, but this backend opens none");
  });
}

// Media capture only for pages of the window's own site: same scheme, host and port as the
// address the window was opened on.
bool GtkWindowImpl::may_capture_media() const {
  return !committed_uri_.empty() && same_origin(committed_uri_, options_.url);
}

GtkWidget* GtkWindowImpl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->ask_new_window(
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

gboolean GtkWindowImpl::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && !WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
    return FALSE;  // every other kind keeps the engine's answer: refused
  if (self->may_capture_media())
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

void GtkWindowImpl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->provisional_ = true;
      break;
    case WEBKIT_LOAD_COMMITTED: {
      const char* uri = webkit_web_view_get_uri(view);
      self->committed_uri_ = uri ? uri : "";
      self->committed_origin_ = document_origin(self->committed_uri_);
      self->provisional_ = false;
      if (self->recovery_) self->recovery_->committed(self->committed_uri_);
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

gboolean GtkWindowImpl::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                       gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  self->provisional_ = false;
  // A refused top-frame load leaves the page as it was, without the engine's error page.
  if (uri && self->top_blocks_.count(without_fragment(uri))) return TRUE;
  // The engine's page says why meanwhile.
  if (self->recovery_ && uri && error) self->recovery_->load_failed(event, uri, *error);
  return FALSE;
}

void GtkWindowImpl::on_uri(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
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

void GtkWindowImpl::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (self->recovery_) self->recovery_->process_ended(reason, self->committed_uri_);
}

}  // namespace platform::gtk
