// The web view: its settings, scripts, loads and the requests its pages make.
#include "platform/gtk/gtk_web_view.h"

#include "platform/diag.h"
#include "platform/gtk/gtk_addresses.h"
#include "platform/gtk/gtk_sign_in.h"
#include "platform/gtk/gtk_user_scripts.h"

namespace platform::gtk {

GOwned<WebKitUserContentManager> window_content(const std::string& initialization_script,
                                                GOwned<WebKitUserContentManager> fresh) {
  GOwned<WebKitUserContentManager> ucm = fresh ? std::move(fresh) : GOwned<WebKitUserContentManager>(webkit_user_content_manager_new());
  add_start_scripts(ucm.get(), initialization_script);
  return ucm;
}

WebView::WebView(const WindowHost& host, CoreLink link, std::string label, std::string own, bool transparent,
                 WebKitUserContentManager* ucm, const SignIns& sign_ins)
    : host_(host),
      link_(std::move(link)),
      label_(std::move(label)),
      own_(std::move(own)),
      own_origin_(document_origin(own_)),
      transparent_(transparent),
      sign_ins_(sign_ins),
      ucm_(g_ref(ucm)),
      loads_(host.web, ucm, label_, link_),
      before_first_commit_(ucm, own_origin_) {}

void WebView::build(CoreForBackends& core, const WindowOptions& options, GOwned<WebKitWebView> ready) {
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
  view_ = make_view(own_origin_.empty() ? nullptr : host_.sites.oldest_view(own_origin_), std::move(ready));
  if (!own_origin_.empty()) {
    host_.sites.join(own_origin_, view_);
    in_site_ = true;
  }
  recovery_ = std::make_unique<PageRecovery>(
      host_.recoveries, loads_, label_, own_, [this](const std::string& address) { load_again(address); },
      [link = link_] {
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

void WebView::start(const std::string& address) {
  loads_.asked(address, false);
  webkit_web_view_load_uri(view_, address.c_str());
}

void WebView::load(const std::string& address) {
  if (!view_) return;
  if (recovery_) recovery_->load_asked();
  loads_.asked(address, true);
  webkit_web_view_load_uri(view_, address.c_str());
}

void WebView::load_again(const std::string& address) {
  if (!view_) return;
  loads_.asked(address, false);
  webkit_web_view_load_uri(view_, address.c_str());
}

std::string WebView::address(const std::string& fallback) const {
  if (!committed_uri_.empty()) return committed_uri_;
  if (!moving_to_.empty()) return moving_to_;
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : fallback;
}

namespace {

// The engine zooms every page by the font DPI over 96 (Xft.dpi 192 lays a 220-pixel window out
// 110 CSS pixels wide), which a HiDPI screen's window scale already gives: the pages of the
// shell's fixed-size windows would be cut off. The zoom is taken back, so that a CSS pixel is
// a logical pixel and the page is drawn at the screen's device pixel ratio, whatever the DPI.
// The engine's DPI is the screen's resolution, GDK_DPI_SCALE included.
void undo_font_dpi_zoom(WebKitWebView* view) {
  const double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
  if (dpi > 0) webkit_web_view_set_zoom_level(view, 96.0 / dpi);
}

// Again whenever the resolution changes (an XSettings daemon's new DPI), which the engine
// follows in the page's zoom too.
void lay_out_at_logical_size(WebKitWebView* view) {
  undo_font_dpi_zoom(view);
  g_signal_connect_object(gdk_screen_get_default(), "notify::resolution",
                          G_CALLBACK(+[](GObject*, GParamSpec*, gpointer followed) {
                            undo_font_dpi_zoom(WEBKIT_WEB_VIEW(followed));
                          }),
                          view, GConnectFlags(0));
}

}  // namespace

WebKitWebView* WebView::make_view(WebKitWebView* related, GOwned<WebKitWebView> ready) {
  WebKitWebView* view = nullptr;
  if (related && ready && webkit_web_view_get_user_content_manager(ready.get()) == ucm_.get()) {
    // Made ahead, related to the same view, with this window's content manager: it takes the
    // window's settings before anything loads, and is as a view just made, for the window's
    // container to take.
    view = ready.release();
    webkit_web_view_set_settings(view, settings_.get());
    g_object_force_floating(G_OBJECT(view));
#ifdef CORVELIND_TEST_HOOKS
    diag::eprintln("[platform] window `" + label_ + "` takes the view made ahead");
#endif
  } else {
    // A related view takes the context of the view it relates to, which is this one.
    view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                  "user-content-manager", ucm_.get(), "settings", settings_.get(),
                                                  nullptr)
                                   : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                  "user-content-manager", ucm_.get(), "settings", settings_.get(),
                                                  nullptr));
  }
  lay_out_at_logical_size(view);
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
  return in_site_ && target.rfind("about:", 0) != 0 && !of_origin(target, own_origin_);
}

// The engine keeps a related view in its shared process across origins: a document of
// another origin is loaded in a new view, with a web process of its own, in its place. The
// engine's request, when there is one, is sent as it stands: a form keeps its method and body.
void WebView::leave_site(const std::string& target, WebKitURIRequest* request) {
  WebKitWebView* old = view_;
  release(old);
  in_site_ = false;
  loads_.moved();
  view_ = make_view(nullptr);
  over_editable_ = false;
  // Nothing is shown in the fresh view until its document commits: nothing is evaluated,
  // granted or reported of the old one's meanwhile.
  committed_uri_.clear();
  committed_origin_.clear();
  committed_granted_ = false;
  moving_to_ = target;
  // The move stands for a new load: what the old view's page had pending goes with it.
  if (recovery_) recovery_->load_asked();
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
  loads_.asked(target, true);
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

bool WebView::act(LoadVerdict verdict) {
  if (verdict.fault && recovery_) recovery_->load_failed(*verdict.fault);
  if (verdict.answer == LoadAnswer::move_now) leave_site(verdict.target, verdict.carried.get());
  return verdict.answer != LoadAnswer::go_on;
}

// Media capture only for pages of the window's own site: same scheme, host and port as the
// address the window was opened on.
bool WebView::may_capture_media() const { return of_origin(committed_uri_, own_origin_); }

gboolean WebView::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const char* shown = webkit_web_view_get_uri(view);
      return self->act(
          self->loads_.navigation(decision, action, self->must_leave_site(uri ? uri : ""), shown ? shown : ""));
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
      const std::string target = uri ? uri : "";
      self->before_first_commit_.response_answered();
      // Before the document commits: a page of another origin never shares the site's process.
      // Most leave before their request does; this is for what no action showed.
      return self->act(
          self->loads_.response(response, self->must_leave_site(target), of_origin(target, self->own_origin_)));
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
  const char* address = webkit_web_view_get_uri(view);
  const std::string uri = address ? address : "";
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->loads_.started();
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
    case WEBKIT_LOAD_COMMITTED: {
      self->committed_uri_ = uri;
      self->committed_origin_ = document_origin(uri);
      self->moving_to_.clear();
      const auto commit = self->loads_.committed(uri);
      if (self->recovery_) self->recovery_->committed(commit.error_page);
      self->tell_access();
      self->before_first_commit_.committed(view, uri, commit.error_page);
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      self->loads_.finished();
      // The site's next window finds its view made.
      if (self->in_site_) self->host_.sites.make_ready(self->own_origin_);
      break;
  }
}

gboolean WebView::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  // The engine's page says why meanwhile, unless the answer leaves it out.
  if (!uri || !error) return FALSE;
  return self->act(self->loads_.failed(event, uri, *error));
}

void WebView::on_uri(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  // While a load is provisional the address is the one asked for, not the one shown.
  if (self->loads_.provisional() || !self->view_) return;
  const char* uri = webkit_web_view_get_uri(self->view_);
  if (!uri) return;
  // Moves within the document shown (history state, fragments) never change its origin;
  // before a document commits there is none to move in.
  if (!self->committed_uri_.empty() && of_origin(uri, self->committed_origin_)) self->committed_uri_ = uri;
}

void WebView::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  if (self->recovery_) self->recovery_->process_ended(reason, self->committed_uri_);
}

}  // namespace platform::gtk
