// The top-frame navigation guard: every navigation asks the core, and a refused address is
// held back from the top frame by a content rule.
//
// The engine names a navigation's frame only once the response is in, after the request has
// left. So a refused address is blocked for the top frame by a content rule, which the web
// process applies before it sends anything; sub-frames go on loading it. The same rule holds
// back a top-frame document of another origin in the site's shared process, which the window
// then asks for in a view of its own with the request the engine made: it leaves once, with
// its method, body and headers.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/gtk_core_link.h"
#include "platform/gtk/gtk_owned.h"
#include "platform/gtk/gtk_web_context.h"

namespace platform::gtk {

class TopFrameGuard {
 public:
  // The rules go into `ucm`, the content manager of the window's views.
  TopFrameGuard(WebContext& web, WebKitUserContentManager* ucm, std::string label, CoreLink link);
  // Decisions still waiting for their rule are refused.
  ~TopFrameGuard();
  TopFrameGuard(const TopFrameGuard&) = delete;
  TopFrameGuard& operator=(const TopFrameGuard&) = delete;

  // The core allowed the address before it is loaded: its navigation is not asked again.
  void approve(const std::string& url) { approved_url_ = url; }
  enum class Answer { engine, taken, move_now };  // move_now: taken, and the view moves at once
  // A navigation of any frame, asked with the address as the page asked for it, before any
  // request leaves. `leaving` is its request when an allowed top-frame document of it would
  // be of another origin in the site's shared process: that request is sent from a view of
  // its own instead. A refusal, and a hold for leaving, bind the top frame only.
  Answer decide(WebKitPolicyDecision* decision, const std::string& target, bool redirect, bool provisional,
                WebKitURIRequest* leaving);
  // The top frame's response, a second look for what no content rule stops (addresses of
  // schemes without requests): whether its document may commit.
  bool allows_response(const std::string& target);
  // Whether the top frame's load of the address failed for a rule of this guard, and for which:
  // a refusal (null), or a hold for leaving, with the request to send from the new view. A
  // hold for leaving goes with its answer.
  std::optional<GOwned<WebKitURIRequest>> blocked(const std::string& uri);
  // The holds for leaving would hold documents back from the view that takes the shared one's
  // place, which has the same content manager.
  void drop_holds();

 private:
  bool ask(const std::string& target) const;
  void remember_approved(const std::string& target);
  void block_top_frame(const std::string& target, WebKitPolicyDecision* decision, WebKitURIRequest* leaving = nullptr);
  void top_frame_blocked(const std::string& key, FilterOwned filter, const std::string& error);

  WebContext& web_;
  GOwned<WebKitUserContentManager> ucm_;
  std::string label_;
  CoreLink link_;

  std::string approved_url_;        // asked already, by the core before load_url
  std::set<std::string> approved_;  // allowed addresses (without fragment) not yet answered
  std::deque<std::string> approved_order_;

  struct TopBlock {
    FilterOwned filter;                                     // null while it is compiled
    std::vector<GOwned<WebKitPolicyDecision>> waiting;      // answered once the rule is in place
    GOwned<WebKitURIRequest> leaving;                       // null: refused
  };
  using TopBlocks = std::map<std::string, TopBlock>;
  TopBlocks top_blocks_;  // by address without fragment
  TopBlocks::iterator drop(TopBlocks::iterator block);  // its rule, and its waiting answers refused
  std::deque<std::string> block_order_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::gtk
