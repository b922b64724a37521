#include "support/macos_standin.h"

#include <mutex>
#include <thread>
#include <utility>

#include "platform/machinery/macos_system.h"

namespace test_support::macos_standin {

namespace macos = platform::macos;

namespace {

struct State {
  bool trusted = false;
  bool trusted_after_prompt = false;
  int prompts = 0;
  int trust_queries = 0;
  bool fail_tap = false;
  bool fail_source = false;
  macos::RunLoopSourceRef source_on_loop;
  std::thread::id source_thread;
  std::vector<std::vector<std::string>> osascript_calls;
};

class StandIn final : public macos::System {
 public:
  bool trusted() override {
    std::lock_guard lock(m);
    ++state.trust_queries;
    return state.trusted;
  }
  bool trusted_with_prompt(bool prompt) override {
    std::lock_guard lock(m);
    if (prompt) {
      ++state.prompts;
      state.trusted = state.trusted || state.trusted_after_prompt;
    }
    return state.trusted;
  }
  std::optional<std::unique_ptr<macos::SystemInput>> tap_input() override {
    std::lock_guard lock(m);
    if (state.fail_tap || !state.trusted) return std::nullopt;
    return std::unique_ptr<macos::SystemInput>();  // inject() delivers
  }
  bool allows_source() override {
    std::lock_guard lock(m);
    return !state.fail_source;
  }
  void serve(const macos::RunLoopSourceRef& source) override {
    macos::RunLoopSourceRef replaced;  // freed unlocked, with its tap's callback
    std::lock_guard lock(m);
    replaced = std::exchange(state.source_on_loop, source);
    state.source_thread = std::this_thread::get_id();
  }
  platform::Status run_dialog_helper(const std::vector<std::string>& args) override {
    std::lock_guard lock(m);
    state.osascript_calls.push_back(args);
    return {};
  }

  std::mutex m;  // guards state
  State state;
};

// Never destroyed: threads that outlive main() still ask it for trust.
StandIn& standin() {
  static StandIn* s = [] {
    auto* made = new StandIn();
    macos::replace_system(made);
    return made;
  }();
  return *s;
}

template <typename F>
auto locked(F&& f) {
  auto& s = standin();
  std::lock_guard lock(s.m);
  return f(s.state);
}

macos::EventTapRef installed_tap() {
  return locked([](State& st) { return macos::source_tap(st.source_on_loop); });
}

}  // namespace

void reset() {
  State old;
  {
    auto& s = standin();
    std::lock_guard lock(s.m);
    old = std::exchange(s.state, State{});
  }
  // The old tap and its callback go here, after the lock is released.
}
void set_trusted(bool trusted) {
  locked([&](State& st) { st.trusted = trusted; });
}
void set_trusted_after_prompt(bool trusted) {
  locked([&](State& st) { st.trusted_after_prompt = trusted; });
}
int prompt_count() {
  return locked([](State& st) { return st.prompts; });
}
int trust_queries() {
  return locked([](State& st) { return st.trust_queries; });
}
void fail_tap_create(bool fail) {
  locked([&](State& st) { st.fail_tap = fail; });
}
void fail_source_create(bool fail) {
  locked([&](State& st) { st.fail_source = fail; });
}
bool tap_installed() { return installed_tap() != nullptr; }
bool tap_enabled() { return macos::tap_enabled(installed_tap()); }
std::uint64_t tap_event_mask() { return macos::tap_event_mask(installed_tap()); }
int taps_alive() { return macos::taps_alive(); }
bool source_added_on_this_thread() {
  return locked([](State& st) { return st.source_on_loop && st.source_thread == std::this_thread::get_id(); });
}
std::optional<bool> inject(const macos::InputEvent& event) { return macos::deliver(installed_tap(), event); }
std::optional<bool> disable_tap(std::uint32_t reason_type) { return macos::switch_off(installed_tap(), reason_type); }
std::vector<std::vector<std::string>> osascript_calls() {
  return locked([](State& st) { return st.osascript_calls; });
}

}  // namespace test_support::macos_standin
