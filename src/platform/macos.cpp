#include "platform/macos.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace platform::macos {

struct EventTap {
  std::uint64_t mask = 0;
  TapCallback callback;
  bool enabled = false;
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
  bool fail_tap = false;
  bool fail_source = false;
  EventTapRef tap;
  RunLoopSourceRef source_on_main;
  std::vector<std::vector<std::string>> osascript_calls;
  std::function<void(const std::vector<std::string>&)> presenter;
};
StandIn& s() {
  static StandIn* st = new StandIn();
  return *st;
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
  std::lock_guard lock(s().m);
  if (s().fail_tap) return nullptr;
  auto tap = std::make_shared<EventTap>();
  tap->mask = mask;
  tap->callback = std::move(callback);
  return tap;
}

void event_tap_enable(const EventTapRef& tap, bool enable) {
  std::lock_guard lock(s().m);
  if (tap) tap->enabled = enable;
}

RunLoopSourceRef run_loop_source_create(const EventTapRef& tap) {
  std::lock_guard lock(s().m);
  if (s().fail_source || !tap) return nullptr;
  auto src = std::make_shared<RunLoopSource>();
  src->tap = tap;
  return src;
}

void run_loop_add_source_to_main(const RunLoopSourceRef& source) {
  std::lock_guard lock(s().m);
  s().source_on_main = source;
  s().tap = source ? source->tap : nullptr;
}

bool accessibility_trusted() {
  std::lock_guard lock(s().m);
  return s().trusted;
}

bool accessibility_trusted_with_prompt(bool prompt) {
  std::lock_guard lock(s().m);
  if (prompt) {
    ++s().prompts;
    s().trusted = s().trusted || s().trusted_after_prompt;
  }
  return s().trusted;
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
  s().~StandIn();
  new (&s()) StandIn();
  s().presenter = presenter;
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
std::optional<bool> inject(const InputEvent& event) {
  TapCallback cb;
  {
    std::lock_guard lock(s().m);
    if (!s().tap || !s().tap->enabled) return std::nullopt;
    if (event.type < 64 && !(s().tap->mask & (1ull << event.type))) return std::nullopt;
    cb = s().tap->callback;
  }
  return cb(event.type, &event);
}
void disable_tap(std::uint32_t reason_type) {
  TapCallback cb;
  {
    std::lock_guard lock(s().m);
    if (!s().tap) return;
    s().tap->enabled = false;
    cb = s().tap->callback;
  }
  InputEvent e;
  e.type = reason_type;
  cb(reason_type, &e);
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
