// The program's process: one instance per user, a restart into the program's path, the
// children an old image left, and the engine's network process under it.
#include "platform/gtk/gtk_processes.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/diag.h"
#include "platform/fd.h"
#include "platform/gtk/gtk_backend_impl.h"
#include "platform/gtk/gtk_owned.h"
#include "platform/gtk/gtk_recovery.h"
#include "platform/gtk/gtk_services.h"
#include "platform/runtime.h"
#include "platform/services.h"

namespace platform::gtk {

namespace {

// A process as /proc/<pid>/stat tells it; none once it has ended.
struct ProcessStat {
  std::string name;  // the kernel keeps 15 characters of it
  char state = 0;
  long ppid = 0;
};

std::optional<ProcessStat> process_stat(const std::string& pid) {
  gchar* read = nullptr;
  if (!g_file_get_contents(("/proc/" + pid + "/stat").c_str(), &read, nullptr, nullptr)) return std::nullopt;
  const GFreed stat(read);
  // "pid (name) state ppid ...": the name may hold spaces and parentheses.
  const char* open = std::strchr(stat.get(), '(');
  const char* close = std::strrchr(stat.get(), ')');
  if (!open || !close || close < open || std::strlen(close) <= 4) return std::nullopt;
  return ProcessStat{std::string(open + 1, close), close[2], std::strtol(close + 4, nullptr, 10)};
}

bool is_pid(const char* name, long& pid) {
  char* end = nullptr;
  pid = std::strtol(name, &end, 10);
  return end != name && *end == '\0' && pid > 0;
}

constexpr int kProcessDepth = 3;  // the engine's processes may run under a sandbox's
constexpr std::size_t kKernelNameBytes = 15;

std::mutex g_started_mutex;
std::set<pid_t> g_started;  // by the backend, and not yet waited for

bool is_started_by_backend(pid_t pid) {
  std::lock_guard lock(g_started_mutex);
  return g_started.count(pid) != 0;
}

// The program a process runs, as the kernel names it; empty once it has ended.
std::string program_of(pid_t pid) {
  std::string out(PATH_MAX, '\0');
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), out.data(), out.size());
  if (n <= 0) return {};
  out.resize(std::size_t(n));
  // Still the engine's while an upgrade replaces the program under it.
  constexpr std::string_view kDeleted = " (deleted)";
  if (out.ends_with(kDeleted)) out.resize(out.size() - kDeleted.size());
  return out;
}

// The children of `pid`, each thread's.
std::vector<pid_t> children_of(const std::string& pid) {
  std::vector<pid_t> children;
  const std::string tasks = "/proc/" + pid + "/task";
  const Dir dir = open_dir(tasks.c_str());
  if (!dir) return children;
  while (const dirent* entry = ::readdir(dir.get())) {
    long task = 0;
    gchar* read = nullptr;
    if (!is_pid(entry->d_name, task) ||
        !g_file_get_contents((tasks + "/" + entry->d_name + "/children").c_str(), &read, nullptr, nullptr))
      continue;
    const GFreed list(read);
    for (char *at = list.get(), *end = nullptr;; at = end) {
      const long child = std::strtol(at, &end, 10);
      if (end == at) break;
      children.push_back(pid_t(child));
    }
  }
  return children;
}

}  // namespace

void started_by_backend(pid_t pid) {
  std::lock_guard lock(g_started_mutex);
  g_started.insert(pid);
}

void reaped_by_backend(pid_t pid) {
  std::lock_guard lock(g_started_mutex);
  g_started.erase(pid);
}

std::filesystem::path engine_network_program() {
  // The engine runs its helpers from a folder beside its library, named after its API.
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&webkit_get_major_version), &info) || !info.dli_fname) return {};
  std::error_code error;
  const auto library = std::filesystem::canonical(info.dli_fname, error);
  if (error) return {};
  return library.parent_path() / "webkit2gtk-4.1" / "WebKitNetworkProcess";
}

NetworkProcess::NetworkProcess(std::filesystem::path program) : program_(std::move(program).string()) {
  if (program_.empty()) diag::eprintln("[platform] the engine's network process cannot be known: its program is not found");
}

bool NetworkProcess::is_ours(pid_t pid) const {
  auto stat = process_stat(std::to_string(pid));
  const std::string name = std::filesystem::path(program_).filename().string().substr(0, kKernelNameBytes);
  if (!stat || stat->name != name || stat->state == 'Z' || stat->state == 'X' || program_of(pid) != program_)
    return false;
  for (int depth = 0; depth < kProcessDepth && stat; ++depth) {
    if (is_started_by_backend(pid)) return false;
    if (stat->ppid == ::getpid()) return true;
    pid = pid_t(stat->ppid);
    stat = process_stat(std::to_string(pid));
  }
  return false;
}

pid_t NetworkProcess::current() {
  if (last_ && is_ours(last_)) return last_;
  last_ = 0;
  std::vector<pid_t> under = children_of("self");
  for (int depth = 1; depth < kProcessDepth && !last_; ++depth) {
    std::vector<pid_t> next;
    for (pid_t pid : under) {
      if (is_ours(pid)) {
        last_ = pid;
        break;
      }
      for (pid_t child : children_of(std::to_string(pid))) next.push_back(child);
    }
    under = std::move(next);
  }
  return last_;
}

bool NetworkProcess::ended(pid_t pid) const { return pid != 0 && !is_ours(pid); }

void reap_children_of_old_image() {
  const Dir proc = open_dir("/proc");
  if (!proc) {
    diag::eprintln(std::string("[platform] cannot list the processes left by a restart: ") + std::strerror(errno));
    return;
  }
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc.get())) {
    long pid = 0;
    if (!is_pid(entry->d_name, pid)) continue;
    const auto stat = process_stat(entry->d_name);
    if (!stat || stat->ppid != self) continue;  // or ended while we looked
    g_child_watch_add(static_cast<GPid>(pid), [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  }
}

// ---- one instance ----

Status GtkBackend::start_service(const ServiceSpec& spec, const AppHandle& app) {
  if (spec.kind != ServiceKind::SingleInstance) return {};
  auto path = single_instance_socket_path(app.context().identifier);
  if (!path.ok()) {
    // Only another user taking every name the socket may have gets here: the shell still starts.
    diag::eprintln("[platform] single instance: " + path.error().display() + "; the shell starts without it, so a second launch starts another");
    return {};
  }
  char cwd[PATH_MAX];
  Launch self{app.args(), ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string()};
  WeakAppHandle weak = app.weak();
  auto callback = spec.on_second_launch;
  auto claimed = SingleInstanceSocket::claim(*path, self, [this, weak, callback](Launch launch) {
    // A second launch is the user asking for the shell: a page that is gone loads again, and
    // a failed load is tried at once, ahead of what the shell does with the launch.
    if (auto held = weak.lock()) enqueue([this] { recoveries_.tell(&PageRecovery::user_launched); });
    if (!callback) return;
    // The service's listener task runs on the async runtime.
    async_runtime::spawn([weak, callback, launch = std::move(launch)] {
      if (auto held = weak.lock()) callback(*held, launch.args, launch.cwd);
    });
  });
  if (!claimed.ok()) return Error{claimed.error().kind, "single instance: " + claimed.error().display()};
  if (!*claimed) diag::exit_process(0);  // handed to the running instance, before any window
  std::lock_guard lock(services_mutex_);
  instance_ = std::move(*claimed);
  return {};
}

void GtkBackend::shutdown_services() {
  // Held through the release: the end of the loop and an end forced from another thread may
  // come at once, and neither may end the process while the other still removes the socket.
  std::lock_guard lock(services_mutex_);
  if (instance_) instance_->release();
  instance_.reset();
}

Result<std::shared_ptr<Opener>> GtkBackend::opener(const AppHandle&) { return make_opener(); }
Result<std::shared_ptr<DeepLink>> GtkBackend::deep_link(const AppHandle& app) {
  return make_deep_link(app.args(), deep_link::schemes(app.context().plugin_settings));
}

// ---- restart ----

void GtkBackend::restart(const AppHandle& app) {
  if (!is_main_thread()) {
    // The loop restarts the process; this thread waits for its end.
    if (enqueue([this, app] { restart_now(app); })) {
      for (;;) ::pause();
    }
  }
  restart_now(app);
}

namespace {

// The new image gets standard input, output and error of the old, nothing else: the engine
// and the libraries below it open descriptors without close-on-exec, and each restart
// would carry them on. Marked, not closed, so that a failed exec leaves this process whole.
void mark_descriptors_close_on_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11 do not have the flag.
  const Dir dir = open_dir("/proc/self/fd");
  if (!dir) {
    for (int fd = 3, end = static_cast<int>(::sysconf(_SC_OPEN_MAX)); fd < end; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd < 3) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

void GtkBackend::restart_now(const AppHandle& app) {
  shutdown_services();
  auto args = deep_link::restart_arguments(app.args(), app.context().plugin_settings);
  auto exe = executable_path();
  std::string program = exe.ok() ? exe->string() : std::string("/proc/self/exe");
  if (args.empty()) args.push_back(program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  mark_descriptors_close_on_exec();
  ::execv(program.c_str(), argv.data());
  diag::eprintln("[platform] restart failed: cannot run " + program + ": " + std::strerror(errno));
  diag::exit_process(1);
}

}  // namespace platform::gtk
