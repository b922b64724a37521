// The top-frame navigation guard: every navigation asks the core, and a refused address is
// held back from the top frame by a content rule.
#include "platform/gtk/gtk_navigation.h"

#include "platform/diag.h"
#include "platform/gtk/gtk_addresses.h"

namespace platform::gtk {

namespace {

// Refused addresses blocked for the top frame at once, and addresses allowed but not yet
// answered by the engine; the oldest go first.
constexpr std::size_t kMaxTopBlocks = 64;

constexpr std::size_t kMaxApproved = 64;

std::atomic<std::uint64_t> g_next_rule_list{1};

}  // namespace

TopFrameGuard::TopFrameGuard(WebContext& web, WebKitUserContentManager* ucm, std::string label, CoreLink link)
    : web_(web), ucm_(g_ref(ucm)), label_(std::move(label)), link_(std::move(link)) {}

TopFrameGuard::~TopFrameGuard() {
  alive_.reset();
  for (auto& [url, block] : top_blocks_)
    for (auto& decision : block.waiting) webkit_policy_decision_ignore(decision.get());
}

bool TopFrameGuard::ask(const std::string& target) const {
  bool allowed = true;
  link_.with_core([&](CoreForBackends& core, const std::shared_ptr<WindowState>& state) {
    allowed = core.decide_navigation(state, target);
  });
  return allowed;
}

bool TopFrameGuard::allows_response(const std::string& target) {
  // What was allowed before it left is not asked again.
  return approved_.erase(without_fragment(target)) || ask(target);
}

TopFrameGuard::Answer TopFrameGuard::decide(WebKitPolicyDecision* decision, const std::string& target,
                                            bool redirect, bool provisional, WebKitURIRequest* leaving) {
  bool allowed = false;
  if (!approved_url_.empty() && approved_url_ == target) {
    approved_url_.clear();  // the core asked before load_url
    allowed = true;
  } else {
    allowed = ask(target);
  }
  if (allowed) {
    remember_approved(target);
    // An address refused before and allowed now is no longer blocked.
    auto block = top_blocks_.find(without_fragment(target));
    if (block != top_blocks_.end() && block->second.filter) drop(block);
    if (!leaving) return Answer::engine;
    if (redirect) {
      if (!provisional) return Answer::engine;
      // The redirected request waits for this answer: it leaves from the new view alone.
      webkit_policy_decision_ignore(decision);
      return Answer::move_now;
    }
    // The engine names no frame here: the top frame's load is held back by a rule, and the
    // view moves once it has failed on it.
    block_top_frame(target, decision, leaving);
    return Answer::taken;
  }
  if (redirect) {
    // The top frame is redirected only while its load is provisional, and the redirected
    // request waits for this answer. Any other redirect is a sub-frame's.
    if (!provisional) return Answer::engine;
    webkit_policy_decision_ignore(decision);
    return Answer::taken;
  }
  block_top_frame(target, decision);
  return Answer::taken;
}

std::optional<GOwned<WebKitURIRequest>> TopFrameGuard::blocked(const std::string& uri) {
  auto block = top_blocks_.find(without_fragment(uri));
  if (block == top_blocks_.end()) return std::nullopt;
  GOwned<WebKitURIRequest> leaving = std::move(block->second.leaving);
  if (leaving) drop(block);
  return leaving;
}

void TopFrameGuard::drop_holds() {
  for (auto it = top_blocks_.begin(); it != top_blocks_.end();)
    it = it->second.leaving ? drop(it) : std::next(it);
}

TopFrameGuard::TopBlocks::iterator TopFrameGuard::drop(TopBlocks::iterator block) {
  for (auto& decision : block->second.waiting) webkit_policy_decision_ignore(decision.get());
  if (block->second.filter) webkit_user_content_manager_remove_filter(ucm_.get(), block->second.filter.get());
  std::erase(block_order_, block->first);
  return top_blocks_.erase(block);
}

void TopFrameGuard::remember_approved(const std::string& target) {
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

void TopFrameGuard::block_top_frame(const std::string& target, WebKitPolicyDecision* decision,
                                    WebKitURIRequest* leaving) {
  auto key = without_fragment(target);
  auto& block = top_blocks_[key];
  block.leaving = leaving ? g_ref(leaving) : GOwned<WebKitURIRequest>();
  if (block.filter) {
    webkit_policy_decision_use(decision);
    return;
  }
  block.waiting.push_back(g_ref(decision));
  if (block.waiting.size() > 1) return;  // its rule is on its way

  auto core = link_.core.lock();
  std::string identifier = core ? core->context().identifier : std::string();
  auto* job = new RuleJob{alive_, this, key, "top-frame-" + std::to_string(g_next_rule_list.fetch_add(1)),
                          web_.begin_rule(identifier)};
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
        static_cast<TopFrameGuard*>(done->guard)->top_frame_blocked(done->key, std::move(filter), why);
      },
      job);
}

void TopFrameGuard::top_frame_blocked(const std::string& key, FilterOwned filter, const std::string& error) {
  auto it = top_blocks_.find(key);
  if (it == top_blocks_.end() || !ucm_) return;
  auto waiting = std::move(it->second.waiting);
  it->second.waiting.clear();
  if (!filter && it->second.leaving) {
    // Without the rule the top frame's document goes on, and moves when its response is in.
    top_blocks_.erase(it);
    for (auto& decision : waiting) webkit_policy_decision_use(decision.get());
    return;
  }
  if (!filter) {
    // Without the rule no frame may go there: the top frame must not.
    diag::eprintln("[platform] window `" + label_ + "`: a refused address could not be blocked for the top frame " +
                   "alone, so no frame loads it: " + error);
    top_blocks_.erase(it);
    for (auto& decision : waiting) webkit_policy_decision_ignore(decision.get());
    return;
  }
  webkit_user_content_manager_add_filter(ucm_.get(), filter.get());
  it->second.filter = std::move(filter);
  block_order_.push_back(key);
  while (block_order_.size() > kMaxTopBlocks) {
    auto old = top_blocks_.find(block_order_.front());
    // A hold for leaving goes too: sub-frames make them as well, and the top frame's document
    // that it held back is then moved at its response (a form's renders in place).
    if (old == top_blocks_.end() || !old->second.filter || !old->second.waiting.empty()) {
      block_order_.pop_front();
      continue;
    }
    drop(old);
  }
  // The rule reaches the web process ahead of these answers.
  for (auto& decision : waiting) webkit_policy_decision_use(decision.get());
}

}  // namespace platform::gtk
