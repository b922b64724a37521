#include "platform/macos.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform::macos {

namespace {
std::atomic<int> g_taps_alive{0};
}  // namespace

struct EventTap {
  std::uint64_t mask = 0;
  TapCallback callback;
  bool enabled = false;
  std::unique_ptr<SystemInput> input;
  EventTap() { ++g_taps_alive; }
  ~EventTap() { --g_taps_alive; }
  EventTap(const EventTap&) = delete;
  EventTap& operator=(const EventTap&) = delete;
};
struct RunLoopSource {
  EventTapRef tap;
};

namespace {
struct StandIn {
  std::mutex m;
  bool trusted = false;
  bool trusted_after_prompt = false;
  int prompts = 0;
  int trust_queries = 0;
  bool fail_tap = false;
  bool fail_source = false;
  EventTapRef tap;
  RunLoopSourceRef source_on_loop;
  std::thread::id source_thread;
  std::vector<std::vector<std::string>> osascript_calls;
  std::function<void(const std::vector<std::string>&)> presenter;
  std::function<std::unique_ptr<SystemInput>()> system_input;
};
// Never destroyed: threads that outlive main() still ask it for trust.
StandIn& s() {
  static StandIn* st = new StandIn();
  return *st;
}

// What the tap's callback answers for one event, or nullopt when the tap does not see it.
std::optional<bool> deliver_to(const EventTapRef& tap, const InputEvent& event) {
  TapCallback cb;
  {
    std::lock_guard lock(s().m);
    if (!tap || !tap->enabled || !tap->callback) return std::nullopt;
    if (event.type < 64 && !(tap->mask & event_mask_bit(event.type))) return std::nullopt;
    cb = tap->callback;
  }
  return cb(event.type, &event);
}
}  // namespace

std::int64_t event_integer_field(EventRef e, std::uint32_t field) {
  switch (field) {
    case kFieldMouseButtonNumber: return e->button;
    case kFieldKeyboardAutorepeat: return e->autorepeat;
    case kFieldKeyboardKeycode: return e->keycode;
    default: return 0;
  }
}
std::uint64_t event_flags(EventRef e) { return e->flags; }

EventTapRef event_tap_create(std::uint64_t mask, TapCallback callback) {
  std::function<std::unique_ptr<SystemInput>()> factory;
  {
    std::lock_guard lock(s().m);
    if (s().fail_tap) return nullptr;
    factory = s().system_input;
    if (!factory && !s().trusted) return nullptr;
  }
  auto tap = std::make_shared<EventTap>();
  tap->mask = mask;
  tap->callback = std::move(callback);
  if (factory) {
    tap->input = factory();
    if (!tap->input || !tap->input->open()) return nullptr;
  }
  return tap;
}

void event_tap_enable(const EventTapRef& tap, bool enable) {
  std::lock_guard lock(s().m);
  if (tap) tap->enabled = enable;
}

void event_tap_invalidate(const EventTapRef& tap) {
  TapCallback dropped;
  std::unique_ptr<SystemInput> input;
  {
    std::lock_guard lock(s().m);
    if (!tap) return;
    tap->enabled = false;
    dropped = std::move(tap->callback);
    tap->callback = nullptr;
    input = std::move(tap->input);
  }
}

RunLoopSourceRef run_loop_source_create(const EventTapRef& tap) {
  std::lock_guard lock(s().m);
  if (s().fail_source || !tap) return nullptr;
  auto src = std::make_shared<RunLoopSource>();
  src->tap = tap;
  return src;
}

void run_loop_add_source_to_current(const RunLoopSourceRef& source) {
  if (!source) return;
  {
    std::lock_guard lock(s().m);
    s().source_on_loop = source;
    s().source_thread = std::this_thread::get_id();
    s().tap = source->tap;
  }
  if (source->tap && source->tap->input) {
    std::weak_ptr<EventTap> weak = source->tap;
    source->tap->input->attach([weak](const InputEvent& event) { (void)deliver_to(weak.lock(), event); });
  }
}

bool accessibility_trusted() {
  std::lock_guard lock(s().m);
  ++s().trust_queries;
  return s().system_input ? true : s().trusted;
}

bool accessibility_trusted_with_prompt(bool prompt) {
  std::lock_guard lock(s().m);
  if (s().system_input) return true;
  if (prompt) {
    ++s().prompts;
    s().trusted = s().trusted || s().trusted_after_prompt;
  }
  return s().trusted;
}

void set_system_input(std::function<std::unique_ptr<SystemInput>()> factory) {
  std::lock_guard lock(s().m);
  s().system_input = std::move(factory);
}

Status run_osascript(const std::vector<std::string>& args) {
  std::function<void(const std::vector<std::string>&)> presenter;
  {
    std::lock_guard lock(s().m);
    s().osascript_calls.push_back(args);
    presenter = s().presenter;
  }
  std::vector<std::string> argv_store{"osascript"};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, "osascript", nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    if (presenter) {
      presenter(args);
      return {};
    }
    return Error{ErrorKind::Io, std::string("osascript: ") + std::strerror(rc)};
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {};
}

namespace standin {
void reset() {
  std::lock_guard lock(s().m);
  auto presenter = s().presenter;
  auto system_input = s().system_input;
  s().~StandIn();
  new (&s()) StandIn();
  s().presenter = presenter;
  s().system_input = system_input;
}
void set_trusted(bool trusted) {
  std::lock_guard lock(s().m);
  s().trusted = trusted;
}
void set_trusted_after_prompt(bool trusted) {
  std::lock_guard lock(s().m);
  s().trusted_after_prompt = trusted;
}
int prompt_count() {
  std::lock_guard lock(s().m);
  return s().prompts;
}
int trust_queries() {
  std::lock_guard lock(s().m);
  return s().trust_queries;
}
void fail_tap_create(bool fail) {
  std::lock_guard lock(s().m);
  s().fail_tap = fail;
}
void fail_source_create(bool fail) {
  std::lock_guard lock(s().m);
  s().fail_source = fail;
}
bool tap_installed() {
  std::lock_guard lock(s().m);
  return s().tap != nullptr;
}
bool tap_enabled() {
  std::lock_guard lock(s().m);
  return s().tap && s().tap->enabled;
}
std::uint64_t tap_event_mask() {
  std::lock_guard lock(s().m);
  return s().tap ? s().tap->mask : 0;
}
int taps_alive() { return g_taps_alive.load(); }
bool source_added_on_this_thread() {
  std::lock_guard lock(s().m);
  return s().source_on_loop && s().source_thread == std::this_thread::get_id();
}
std::optional<bool> inject(const InputEvent& event) {
  EventTapRef tap;
  {
    std::lock_guard lock(s().m);
    tap = s().tap;
  }
  return deliver_to(tap, event);
}
std::optional<bool> disable_tap(std::uint32_t reason_type) {
  TapCallback cb;
  {
    std::lock_guard lock(s().m);
    if (!s().tap || !s().tap->callback) return std::nullopt;
    s().tap->enabled = false;
    cb = s().tap->callback;
  }
  InputEvent e;
  e.type = reason_type;
  return cb(reason_type, &e);
}
std::vector<std::vector<std::string>> osascript_calls() {
  std::lock_guard lock(s().m);
  return s().osascript_calls;
}
void set_dialog_presenter(std::function<void(const std::vector<std::string>&)> presenter) {
  std::lock_guard lock(s().m);
  s().presenter = std::move(presenter);
}
}  // namespace standin

}  // namespace platform::macos
