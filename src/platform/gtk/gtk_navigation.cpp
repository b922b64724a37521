// The top-frame navigation guard: every navigation asks the core, and a refused address is
// held back from the top frame by a content rule.
#include "platform/diag.h"
#include "platform/gtk/gtk_window.h"

namespace platform::gtk {

namespace {

// Refused addresses blocked for the top frame at once, and addresses allowed but not yet
// answered by the engine; the oldest go first.
constexpr std::size_t kMaxTopBlocks = 64;

constexpr std::size_t kMaxApproved = 64;

std::atomic<std::uint64_t> g_next_rule_list{1};

}  // namespace

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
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
      return self->decide_navigation_action(decision, uri ? uri : "", webkit_navigation_action_is_redirect(action));
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // A second look at the top frame's document, for what no content rule stops (addresses
      // of schemes without requests). What was allowed before it left is not asked again.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
      std::string target = uri ? uri : "";
      if (!self->approved_.erase(without_fragment(target)) && !self->ask_navigation(target)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // Before the document commits: a page of another origin never shares the site's process.
      if (self->must_leave_site(target)) {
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

bool GtkWindowImpl::ask_navigation(const std::string& target) {
  bool allowed = true;
  with_core([&](CoreForBackends& core, const std::shared_ptr<WindowState>& state) { allowed = core.decide_navigation(state, target); });
  return allowed;
}

// Asked with the address as the page asked for it, before any request leaves, for every
// frame: a refusal binds the top frame only.
gboolean GtkWindowImpl::decide_navigation_action(WebKitPolicyDecision* decision, const std::string& target,
                                                 bool redirect) {
  bool allowed = false;
  if (!approved_url_.empty() && approved_url_ == target) {
    approved_url_.clear();  // the core asked before load_url
    allowed = true;
  } else {
    allowed = ask_navigation(target);
  }
  if (allowed) {
    remember_approved(target);
    // An address refused before and allowed now is no longer blocked.
    auto block = top_blocks_.find(without_fragment(target));
    if (block != top_blocks_.end() && block->second.filter) {
      webkit_user_content_manager_remove_filter(ucm_, block->second.filter);
      webkit_user_content_filter_unref(block->second.filter);
      top_blocks_.erase(block);
    }
    return FALSE;
  }
  if (redirect) {
    // The top frame is redirected only while its load is provisional, and the redirected
    // request waits for this answer. Any other redirect is a sub-frame's.
    if (!provisional_) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  block_top_frame(target, decision);
  return TRUE;
}

void GtkWindowImpl::remember_approved(const std::string& target) {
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
  void* window;
  std::string key;
  std::string id;
  GtkBackend::RuleStore rules;
};
}  // namespace

void GtkWindowImpl::block_top_frame(const std::string& target, WebKitPolicyDecision* decision) {
  auto key = without_fragment(target);
  auto& block = top_blocks_[key];
  if (block.filter) {
    webkit_policy_decision_use(decision);
    return;
  }
  block.waiting.push_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
  if (block.waiting.size() > 1) return;  // its rule is on its way

  auto core = core_.lock();
  std::string identifier = core ? core->context().identifier : std::string();
  auto* job = new RuleJob{alive_, this, key, "top-frame-" + std::to_string(g_next_rule_list.fetch_add(1)),
                          backend_.begin_rule(identifier)};
  std::string rules = top_frame_block_rules(key);
  GBytes* bytes = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(
      job->rules.store, job->id.c_str(), bytes, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<RuleJob> done(static_cast<RuleJob*>(data));
        GError* error = nullptr;
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
        std::string why = error ? error->message : "";
        if (error) g_error_free(error);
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
        if (!done->alive.lock()) {
          if (filter) webkit_user_content_filter_unref(filter);
          return;
        }
        static_cast<GtkWindowImpl*>(done->window)->top_frame_blocked(done->key, filter, why);
      },
      job);
  g_bytes_unref(bytes);
}

void GtkWindowImpl::top_frame_blocked(const std::string& key, WebKitUserContentFilter* filter,
                                      const std::string& error) {
  auto it = top_blocks_.find(key);
  if (it == top_blocks_.end() || !ucm_) {
    if (filter) webkit_user_content_filter_unref(filter);
    return;
  }
  auto waiting = std::move(it->second.waiting);
  it->second.waiting.clear();
  if (!filter) {
    // Without the rule no frame may go there: the top frame must not.
    diag::eprintln("[platform] window `" + label_ + "`: a refused address could not be blocked for the top frame " +
                   "alone, so no frame loads it: " + error);
    top_blocks_.erase(it);
    for (auto* decision : waiting) {
      webkit_policy_decision_ignore(decision);
      g_object_unref(decision);
    }
    return;
  }
  webkit_user_content_manager_add_filter(ucm_, filter);
  it->second.filter = filter;
  block_order_.push_back(key);
  while (block_order_.size() > kMaxTopBlocks) {
    auto old = top_blocks_.find(block_order_.front());
    block_order_.pop_front();
    if (old == top_blocks_.end() || !old->second.filter || !old->second.waiting.empty()) continue;
    webkit_user_content_manager_remove_filter(ucm_, old->second.filter);
    webkit_user_content_filter_unref(old->second.filter);
    top_blocks_.erase(old);
  }
  // The rule reaches the web process ahead of these answers.
  for (auto* decision : waiting) {
    webkit_policy_decision_use(decision);
    g_object_unref(decision);
  }
}

}  // namespace platform::gtk
