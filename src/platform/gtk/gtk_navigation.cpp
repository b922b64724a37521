// A window's top-frame loads: every navigation asks the core, a refused address is held back
// from the top frame by a content rule, and each load's form mark and failure are kept until
// its document commits.
#include "platform/gtk/gtk_navigation.h"

#include "platform/diag.h"
#include "platform/gtk/gtk_addresses.h"
#include "platform/machinery/bridge.h"

namespace platform::gtk {

namespace {

// Refused addresses blocked for the top frame at once, and addresses allowed but not yet
// answered by the engine; the oldest go first.
constexpr std::size_t kMaxTopBlocks = 64;

constexpr std::size_t kMaxApproved = 64;

std::atomic<std::uint64_t> g_next_rule_list{1};

// A form: a method other than GET or HEAD, which is never sent twice by the shell on its own.
bool sends_form(WebKitURIRequest* request) {
  const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
  return method && g_ascii_strcasecmp(method, "GET") != 0 && g_ascii_strcasecmp(method, "HEAD") != 0;
}

std::string uri_of(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

}  // namespace

bool site_is_down(unsigned status) { return status == 502 || status == 503 || status == 504; }

LoadAnswer navigation_answer(const NavigationFacts& facts) {
  if (facts.redirect) {
    // While the top frame rests every redirect is a frame's, and frames may load what the top
    // frame may not.
    if (!facts.provisional) return LoadAnswer::go_on;
    // While it loads, one out of the site's process is stopped in any frame, its request
    // kept. The top frame's own is the one the view's address had moved to and its load then
    // failed on: it leaves from the new view alone. A frame's is of a document that is going.
    if (facts.allowed) return facts.leaving ? LoadAnswer::hold : LoadAnswer::go_on;
    return LoadAnswer::refuse;
  }
  // The engine names no frame here: the top frame's load is held back by a rule; a refused
  // one fails on it, and one leaving moves once it has.
  return facts.allowed && !facts.leaving ? LoadAnswer::go_on : LoadAnswer::hold;
}

bool own_redirect(const std::string& target, bool at_view_address, const std::string& failed) {
  return at_view_address && without_fragment(target) == without_fragment(failed);
}

LoadAnswer response_answer(bool allowed, bool leaving, bool form) {
  if (!allowed) return LoadAnswer::refuse;
  // A form has been sent by now and its answer is the user's result: asked for again it
  // would be a GET of its address, or the form sent twice. It renders where it is.
  return leaving && !form ? LoadAnswer::move_now : LoadAnswer::go_on;
}

TopFrameLoads::TopFrameLoads(WebContext& web, WebKitUserContentManager* ucm, std::string label, CoreLink link)
    : web_(web), ucm_(g_ref(ucm)), label_(std::move(label)), link_(std::move(link)) {}

TopFrameLoads::~TopFrameLoads() {
  alive_.reset();
  for (auto& [url, hold] : holds_)
    for (auto& decision : hold.waiting) webkit_policy_decision_ignore(decision.get());
}

bool TopFrameLoads::ask(const std::string& target) const {
  bool allowed = true;
  link_.with_core([&](CoreForBackends& core, const std::shared_ptr<WindowState>& state) {
    allowed = core.decide_navigation(state, target);
  });
  return allowed;
}

void TopFrameLoads::asked(const std::string& address, bool approved) {
  if (approved) approved_url_ = address;
  failure_.reset();  // the engine's page for it is in already, or superseded by this load
}

LoadVerdict TopFrameLoads::navigation(WebKitPolicyDecision* decision, WebKitNavigationAction* action, bool leaving,
                                      const std::string& view_address) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string target = uri_of(request);
  saw_form(target, request);
  bool allowed = false;
  if (!approved_url_.empty() && approved_url_ == target) {
    approved_url_.clear();  // the core asked before the window's load
    allowed = true;
  } else {
    allowed = ask(target);
  }
  if (allowed) {
    remember_approved(target);
    // An address refused before and allowed now is no longer blocked.
    auto hold = holds_.find(without_fragment(target));
    if (hold != holds_.end() && hold->second.filter) drop(hold);
  }

  const bool redirect = webkit_navigation_action_is_redirect(action);
  const LoadAnswer answer = navigation_answer({allowed, redirect, provisional_, leaving});
  if (answer == LoadAnswer::go_on) return {};
  if (answer == LoadAnswer::hold && !redirect) {
    hold_top_frame(target, decision, allowed ? request : nullptr);
    return {LoadAnswer::hold, {}, {}, std::nullopt};
  }
  // The redirected request waits for this answer, whatever frame it is of.
  webkit_policy_decision_ignore(decision);
  if (answer == LoadAnswer::hold) {
    held_redirects_.push_back({target, without_fragment(view_address) == without_fragment(target), g_ref(request)});
    while (held_redirects_.size() > kMaxApproved) held_redirects_.pop_front();
  }
  return {answer, {}, {}, std::nullopt};
}

LoadVerdict TopFrameLoads::response(WebKitResponsePolicyDecision* decision, bool leaving, bool own_site) {
  // The top frame's load got past its redirects: those held were frames'.
  held_redirects_.clear();
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = webkit_uri_response_get_uri(response);
  const std::string target = uri ? uri : "";
  auto* policy = WEBKIT_POLICY_DECISION(decision);
  // What was allowed before it left is not asked again.
  const bool allowed = approved_.erase(without_fragment(target)) || ask(target);
  if (response_answer(allowed, false, false) == LoadAnswer::refuse) {
    webkit_policy_decision_ignore(policy);
    return {LoadAnswer::refuse, {}, {}, std::nullopt};
  }
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  const bool form = sends_form(request) || sent_form(target);
  if (response_answer(true, leaving, form) == LoadAnswer::move_now) {
    webkit_policy_decision_ignore(policy);
    return {LoadAnswer::move_now, {}, target, std::nullopt};
  }
  if (leaving) {
    diag::eprintln("[platform] window `" + label_ +
                   "`: a form's page of another origin renders in the site's web process, as it cannot " +
                   "be asked for again: " + loggable_place(target));
    return {};
  }
  const unsigned status = webkit_uri_response_get_status_code(response);
  if (!own_site || !site_is_down(status)) return {};
  // The site's answer is shown meanwhile: it is the page of this failure.
  failure_ = Failure{without_fragment(target), form};
  LoadFault fault{target, LoadFailure::SiteDown, form, true, "HTTP " + std::to_string(status), std::nullopt};
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (const char* after = headers ? soup_message_headers_get_one(headers, "Retry-After") : nullptr)
    fault.retry_after = retry_after(after, g_get_real_time() / G_USEC_PER_SEC);
  return {LoadAnswer::go_on, {}, {}, std::move(fault)};
}

TopFrameLoads::Commit TopFrameLoads::committed(const std::string& uri) {
  held_redirects_.clear();  // they were frames'
  provisional_ = false;
  Commit commit;
  commit.error_page = failure_ && failure_->uri == without_fragment(uri);
  // A form's answer, or the page for a form that failed, under the form's address.
  commit.form = sent_form(uri) || (commit.error_page && failure_->form);
  // Sent, or failed and told.
  form_targets_.clear();
  forms_unknown_ = false;
  failure_.reset();
  shown_form_ = commit.form;
  return commit;
}

void TopFrameLoads::started() {
  provisional_ = true;
  network_process_ = web_.network_process().current();
}

LoadVerdict TopFrameLoads::failed(WebKitLoadEvent event, const std::string& uri, const GError& error) {
  provisional_ = false;
  const std::string key = without_fragment(uri);
  // A held top-frame load leaves the page as it was, without the engine's error page: a
  // refused one stays, one leaving goes on from the new view with its request.
  if (auto hold = holds_.find(key); hold != holds_.end()) {
    GOwned<WebKitURIRequest> leaving = std::move(hold->second.leaving);
    if (!leaving) return {LoadAnswer::refuse, {}, {}, std::nullopt};
    drop(hold);
    std::string target = uri_of(leaving.get());
    return {LoadAnswer::move_now, std::move(leaving), std::move(target), std::nullopt};
  }
  // The top frame's own redirect out of the site, stopped above: it goes on from the new view.
  if (auto held = take_held_redirect(uri)) {
    std::string target = uri_of(held.get());
    return {LoadAnswer::move_now, std::move(held), std::move(target), std::nullopt};
  }
  LoadFailure kind = classify_load_failure(error);
  std::string why = error.message ? error.message : "";
  // The engine's error for a load whose network process ended under it is whatever it was in
  // the middle of (its own internal error, a cancel, ...), its document committed or not.
  if (kind != LoadFailure::Certificate && kind != LoadFailure::Refused && web_.network_process().ended(network_process_)) {
    kind = LoadFailure::NetworkProcessEnded;
    why = "the engine's network process ended: " + why;
  }
  // One that failed after its document committed is the document shown, whose form mark
  // went with the commit.
  const bool shown = event == WEBKIT_LOAD_COMMITTED;
  const bool form = sent_form(uri) || (shown && shown_form_);
  // A form's answer that has begun to show is the user's result: it stays, without the
  // engine's page in its place.
  const bool keep = form && shown && kind != LoadFailure::Stopped;
  // A load stopped by a newer one leaves that one's mark, which may be for the same address,
  // and shows no page of its own.
  if (kind != LoadFailure::Stopped) {
    form_targets_.erase(key);
    if (!keep) failure_ = Failure{key, form};
  }
  return {keep ? LoadAnswer::refuse : LoadAnswer::go_on, {}, {},
          LoadFault{uri, kind, form, event == WEBKIT_LOAD_STARTED, std::move(why), std::nullopt}};
}

GOwned<WebKitURIRequest> TopFrameLoads::take_held_redirect(const std::string& uri) {
  auto held = std::find_if(held_redirects_.begin(), held_redirects_.end(), [&](const HeldRedirect& redirect) {
    return own_redirect(redirect.uri, redirect.at_view_address, uri);
  });
  GOwned<WebKitURIRequest> request;
  if (held != held_redirects_.end()) request = std::move(held->request);
  held_redirects_.clear();  // the others were frames'
  return request;
}

void TopFrameLoads::moved() {
  held_redirects_.clear();
  provisional_ = false;
  failure_.reset();
  shown_form_ = false;
  for (auto it = holds_.begin(); it != holds_.end();) it = it->second.leaving ? drop(it) : std::next(it);
}

// Whether a failed load sent a form is known only from its navigation. The new view a move
// sends the request in sees it too, with its method.
void TopFrameLoads::saw_form(const std::string& target, WebKitURIRequest* request) {
  if (!sends_form(request)) return;
  if (form_targets_.size() < kMaxFormTargets)
    form_targets_.insert(without_fragment(target));
  else
    forms_unknown_ = true;  // every failure counts as a form's
}

bool TopFrameLoads::sent_form(const std::string& uri) const {
  return forms_unknown_ || form_targets_.contains(without_fragment(uri));
}

TopFrameLoads::Holds::iterator TopFrameLoads::drop(Holds::iterator hold) {
  for (auto& decision : hold->second.waiting) webkit_policy_decision_ignore(decision.get());
  if (hold->second.filter) webkit_user_content_manager_remove_filter(ucm_.get(), hold->second.filter.get());
  std::erase(hold_order_, hold->first);
  return holds_.erase(hold);
}

void TopFrameLoads::remember_approved(const std::string& target) {
  auto key = without_fragment(target);
  if (!approved_.insert(key).second) return;
  approved_order_.push_back(key);
  while (approved_order_.size() > kMaxApproved) {
    approved_.erase(approved_order_.front());
    approved_order_.pop_front();
  }
}

namespace {

struct RuleJob {
  std::weak_ptr<bool> alive;
  void* guard;
  std::string key;
  std::string id;
  RuleStore rules;
};
}  // namespace

void TopFrameLoads::hold_top_frame(const std::string& target, WebKitPolicyDecision* decision,
                                    WebKitURIRequest* leaving) {
  auto key = without_fragment(target);
  auto& block = holds_[key];
  block.leaving = leaving ? g_ref(leaving) : GOwned<WebKitURIRequest>();
  if (block.filter) {
    webkit_policy_decision_use(decision);
    return;
  }
  block.waiting.push_back(g_ref(decision));
  if (block.waiting.size() > 1) return;  // its rule is on its way

  auto core = link_.core.lock();
  std::string identifier = core ? core->context().identifier : std::string();
  RuleStore begun = web_.begin_rule(identifier);
  if (!begun.store) {
    top_frame_held(key, FilterOwned(), "no private folder of this user to compile the rule in");
    return;
  }
  auto* job = new RuleJob{alive_, this, key, "top-frame-" + std::to_string(g_next_rule_list.fetch_add(1)),
                          std::move(begun)};
  std::string rules = top_frame_block_rules(key);
  GBytesOwned bytes(g_bytes_new(rules.data(), rules.size()));
  webkit_user_content_filter_store_save(
      job->rules.store, job->id.c_str(), bytes.get(), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<RuleJob> done(static_cast<RuleJob*>(data));
        GError* failure = nullptr;
        FilterOwned filter(
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &failure));
        GErrorOwned error(failure);
        std::string why = error ? error->message : "";
        // The compiled file names the address: it goes as soon as the rule is loaded. The
        // folder stays while other windows' rules are compiling into it.
        auto* held = new std::shared_ptr<RuleFolder>(done->rules.folder);
        webkit_user_content_filter_store_remove(
            done->rules.store, done->id.c_str(), nullptr,
            [](GObject* store, GAsyncResult* removed, gpointer shared) {
              std::unique_ptr<std::shared_ptr<RuleFolder>> folder(static_cast<std::shared_ptr<RuleFolder>*>(shared));
              (void)webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), removed,
                                                                   nullptr);
              (*folder)->end();
            },
            held);
        if (!done->alive.lock()) return;
        static_cast<TopFrameLoads*>(done->guard)->top_frame_held(done->key, std::move(filter), why);
      },
      job);
}

void TopFrameLoads::top_frame_held(const std::string& key, FilterOwned filter, const std::string& error) {
  auto it = holds_.find(key);
  if (it == holds_.end() || !ucm_) return;
  auto waiting = std::move(it->second.waiting);
  it->second.waiting.clear();
  if (!filter && it->second.leaving) {
    // Without the rule the top frame's document goes on, and moves when its response is in.
    holds_.erase(it);
    for (auto& decision : waiting) webkit_policy_decision_use(decision.get());
    return;
  }
  if (!filter) {
    // Without the rule no frame may go there: the top frame must not.
    diag::eprintln("[platform] window `" + label_ + "`: a refused address could not be blocked for the top frame " +
                   "alone, so no frame loads it: " + error);
    holds_.erase(it);
    for (auto& decision : waiting) webkit_policy_decision_ignore(decision.get());
    return;
  }
  webkit_user_content_manager_add_filter(ucm_.get(), filter.get());
  it->second.filter = std::move(filter);
  hold_order_.push_back(key);
  while (hold_order_.size() > kMaxTopBlocks) {
    auto old = holds_.find(hold_order_.front());
    // A hold for leaving goes too: sub-frames make them as well, and the top frame's document
    // that it held back is then moved at its response (a form's renders in place).
    if (old == holds_.end() || !old->second.filter || !old->second.waiting.empty()) {
      hold_order_.pop_front();
      continue;
    }
    drop(old);
  }
  // The rule reaches the web process ahead of these answers.
  for (auto& decision : waiting) webkit_policy_decision_use(decision.get());
}

}  // namespace platform::gtk
