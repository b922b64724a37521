// A window's top-frame loads, each from the core's verdict to its commit or failure: the
// verdict, the content rule that holds the top frame back, the request carried to a fresh
// view, whether it sent a form, and its failure and the error page that follows.
//
// The engine names a navigation's frame only once the response is in, after the request has
// left. So a refused address is blocked for the top frame by a content rule, which the web
// process applies before it sends anything; sub-frames go on loading it. The same rule holds
// back a top-frame document of another origin in the site's shared process, which the window
// then asks for in a view of its own with the request the engine made: it leaves once, with
// its method, body and headers. A redirect is the top frame's only when the engine has said
// that the top frame's own load was redirected there: as it asks about that redirect, the
// view's address is already its target, and the load then fails on that very address. Any
// other is a frame's, and moves, holds or refuses nothing of the window's load.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/gtk_core_link.h"
#include "platform/gtk/gtk_owned.h"
#include "platform/gtk/gtk_recovery.h"
#include "platform/gtk/gtk_web_context.h"

namespace platform::gtk {

// What the view does with an engine's signal.
enum class LoadAnswer {
  go_on,     // the engine's own course
  hold,      // the decision is kept, and answered once the top frame's rule is in place
  move_now,  // answered here: the view moves the load to a fresh view at once
  refuse,    // answered here, or the engine's page left out
};

struct LoadVerdict {
  LoadAnswer answer = LoadAnswer::go_on;
  GOwned<WebKitURIRequest> carried;  // move_now: the request the fresh view sends; null: the address alone
  std::string target;                // move_now: where it goes
  std::optional<LoadFault> fault;    // the load failed: for the window's recovery
};

// Whether a response of the site's own origin is the site being down for a moment: a
// gateway's 502, 503 or 504.
bool site_is_down(unsigned status);

// What is known of a navigation when the engine asks about it.
struct NavigationFacts {
  bool allowed;      // by the core
  bool redirect;
  bool provisional;  // the top frame's load is on its way
  bool leaving;      // an allowed top-frame document there would leave the site's process
};
// The answer a navigation gets; a hold is answered once the top frame's rule is in place.
LoadAnswer navigation_answer(const NavigationFacts& facts);
// Whether the top frame's load, failed at `failed`, was stopped on this redirect of its own:
// one held while the view's address was its target (`at_view_address`), as the engine has it
// for the top frame's own redirect alone, and whose target is where the load failed.
bool own_redirect(const std::string& target, bool at_view_address, const std::string& failed);
// The answer the top frame's response gets: `leaving` as above, `form` whether its request
// sent one.
LoadAnswer response_answer(bool allowed, bool leaving, bool form);

class TopFrameLoads {
 public:
  // The rules go into `ucm`, the content manager of the window's views.
  TopFrameLoads(WebContext& web, WebKitUserContentManager* ucm, std::string label, CoreLink link);
  // Decisions still waiting for their rule are refused.
  ~TopFrameLoads();
  TopFrameLoads(const TopFrameLoads&) = delete;
  TopFrameLoads& operator=(const TopFrameLoads&) = delete;

  // The window sends its top frame to the address; `approved`: the core allowed it already,
  // and its navigation is not asked again. The last failure's page is no longer awaited.
  void asked(const std::string& address, bool approved);

  // A navigation of any frame, before any request leaves. `leaving`: an allowed top-frame
  // document there would be of another origin in the site's shared process, and is sent from
  // a view of its own instead. A refusal, and a hold for leaving, bind the top frame only.
  // `view_address`: the view's address as the engine gives it now.
  LoadVerdict navigation(WebKitPolicyDecision* decision, WebKitNavigationAction* action, bool leaving,
                         const std::string& view_address);
  // The top frame's response, a second look for what no content rule stops (addresses of
  // schemes without requests, documents no action showed), before the document commits.
  // `own_site`: the response is of the window's own origin, whose outage is tried again.
  LoadVerdict response(WebKitResponsePolicyDecision* decision, bool leaving, bool own_site);

  // The top frame's load events, as the view reports them.
  void started();
  struct Commit {
    bool form = false;        // a form's answer, or the engine's page for a form that failed
    bool error_page = false;  // the page of the failure last reported: the failure stands
  };
  Commit committed(const std::string& uri);
  void finished() { provisional_ = false; }
  LoadVerdict failed(WebKitLoadEvent event, const std::string& uri, const GError& error);

  // A fresh view took the window's place: nothing of the old view's loads is waited for, and
  // the holds for leaving go, as they would hold documents back from the new view (it has the
  // same content manager).
  void moved();

  bool provisional() const { return provisional_; }
  // Whether the document shown is a form's answer, which a reload would ask for as a GET.
  bool shown_form() const { return shown_form_; }
  // Whether the page of the failure last reported has yet to commit.
  bool awaiting_failure_page() const { return failure_.has_value(); }

 private:
  bool ask(const std::string& target) const;
  // The request of the top frame's own redirect held back, if its load failed on it at
  // `uri`: none else.
  GOwned<WebKitURIRequest> take_held_redirect(const std::string& uri);
  void remember_approved(const std::string& target);
  void saw_form(const std::string& target, WebKitURIRequest* request);
  bool sent_form(const std::string& uri) const;
  void hold_top_frame(const std::string& target, WebKitPolicyDecision* decision, WebKitURIRequest* leaving = nullptr);
  void top_frame_held(const std::string& key, FilterOwned filter, const std::string& error);

  WebContext& web_;
  GOwned<WebKitUserContentManager> ucm_;
  std::string label_;
  CoreLink link_;

  std::string approved_url_;        // asked already, by the core before the window's load
  std::set<std::string> approved_;  // allowed addresses (without fragment) not yet answered
  std::deque<std::string> approved_order_;

  bool provisional_ = false;  // the top frame's next document is on its way
  pid_t network_process_ = 0;  // the one the top frame's load went through, when it started
  // Redirects out of the site's process stopped while it was, any frame's; without fragment.
  struct HeldRedirect {
    std::string uri;
    bool at_view_address;  // the view's address was its target when it was held
    GOwned<WebKitURIRequest> request;
  };
  std::deque<HeldRedirect> held_redirects_;

  // Where forms went since the top frame's last end, without fragment. The engine names no
  // frame, so every frame's form marks its address: a wrong mark costs a try again, never a
  // form asked for as a GET.
  static constexpr std::size_t kMaxFormTargets = 64;
  std::set<std::string> form_targets_;
  bool forms_unknown_ = false;  // more went: any failure may be a form's
  bool shown_form_ = false;

  // The failure last reported, whose page (the engine's, or the site's error answer) has
  // yet to commit.
  struct Failure {
    std::string uri;  // without fragment
    bool form = false;
  };
  std::optional<Failure> failure_;

  struct Hold {
    FilterOwned filter;                                 // null while it is compiled
    std::vector<GOwned<WebKitPolicyDecision>> waiting;  // answered once the rule is in place
    GOwned<WebKitURIRequest> leaving;                   // null: refused
  };
  using Holds = std::map<std::string, Hold>;
  Holds holds_;  // by address without fragment
  Holds::iterator drop(Holds::iterator hold);  // its rule, and its waiting answers refused
  std::deque<std::string> hold_order_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::gtk
