// Headless services: recorded starts, scripted updates, the opener and the deep links.
#include "platform/headless/headless_internal.h"

#include <cstdlib>
#include <set>

#include "platform/diag.h"
#include "platform/runtime.h"

namespace platform::headless {

namespace {
// The update service in place of the platform's: the backend's scripted check.
class ScriptedUpdater : public Updater {
 public:
  explicit ScriptedUpdater(std::weak_ptr<HeadlessBackend> backend) : backend_(std::move(backend)) {}
  Result<std::shared_ptr<Update>> check() override {
    auto backend = backend_.lock();
    if (!backend) return Error{ErrorKind::Runtime, "the headless backend is gone"};
    return backend->scripted_update_check();
  }

 private:
  std::weak_ptr<HeadlessBackend> backend_;  // weak: the application holding it owns the backend
};

std::string kind_name(ServiceKind k) {
  switch (k) {
    case ServiceKind::SingleInstance: return "single-instance";
    case ServiceKind::GlobalShortcut: return "global-shortcut";
    case ServiceKind::Updater: return "updater";
    case ServiceKind::Opener: return "opener";
    case ServiceKind::DeepLink: return "deep-link";
  }
  return "?";
}

class HeadlessOpener : public Opener {
 public:
  explicit HeadlessOpener(HeadlessBackend::Impl* impl) : impl_(impl) {}
  Status open_url(const std::string& url, const std::optional<std::string>& with) override {
    {
      std::lock_guard lock(impl_->m);
      if (impl_->opener_failure) return *impl_->opener_failure;
      impl_->opened.push_back(url);
    }
    impl_->record("open " + url + (with ? " with " + *with : ""));
    return {};
  }

 private:
  HeadlessBackend::Impl* impl_;
};

class HeadlessDeepLink : public DeepLink {
 public:
  explicit HeadlessDeepLink(HeadlessBackend::Impl* impl) : impl_(impl) {}
  Result<std::optional<std::vector<std::string>>> get_current() override {
    std::lock_guard lock(impl_->m);
    return impl_->current_links;
  }

 private:
  HeadlessBackend::Impl* impl_;
};
}  // namespace

Status ScriptedUpdate::download_and_install(ChunkCallback on_chunk, FinishedCallback on_finished) {
  for (auto c : chunks) on_chunk(c, content_length);
  if (!result.ok()) return result;
  on_finished();
  return result;
}

Status ScriptedUpdate::download(ChunkCallback on_chunk, FinishedCallback on_finished) {
  for (auto c : chunks) on_chunk(c, content_length);
  if (!download_result.ok()) return download_result;
  on_finished();
  return {};
}

Status ScriptedUpdate::install() { return result; }

Result<std::optional<Monitor>> HeadlessBackend::primary_monitor() {
  std::lock_guard lock(impl_->m);
  return impl_->monitor;
}

namespace {
struct MadeFolders {
  std::mutex m;
  std::set<std::filesystem::path> folders;
};
// Never destroyed, so a backend that outlives the statics can still remove its own.
MadeFolders& made_folders() {
  static auto* made = [] {
    auto* m = new MadeFolders;
    std::atexit([] {
      std::lock_guard lock(made_folders().m);
      for (const auto& f : made_folders().folders) {
        std::error_code ec;
        std::filesystem::remove_all(f, ec);
      }
      made_folders().folders.clear();
    });
    return m;
  }();
  return *made;
}
}  // namespace

void keep_made_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(made_folders().m);
  made_folders().folders.insert(folder);
}

void remove_made_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(made_folders().m);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  made_folders().folders.erase(folder);
}

Result<std::filesystem::path> HeadlessBackend::local_data_dir(const std::string& identifier) {
  std::lock_guard lock(impl_->m);
  if (impl_->data_dir_set) return impl_->data_dir;
  // A fresh folder per backend, so tests never share files.
  auto root = std::filesystem::temp_directory_path() /
              ("corvelind-headless-" + std::to_string(::getpid()) + "-" +
               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  auto dir = root / identifier;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  impl_->made_dir = root;
  keep_made_folder(root);
  impl_->data_dir = dir;
  impl_->data_dir_set = true;
  return dir;
}

Result<std::filesystem::path> HeadlessBackend::executable_path() {
  std::lock_guard lock(impl_->m);
  if (impl_->exe_set) return impl_->exe_path;
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{ErrorKind::Io, ec.message()};
  return p;
}

Status HeadlessBackend::start_service(const ServiceSpec& spec, const AppHandle& app) {
  {
    std::lock_guard lock(impl_->m);
    auto f = impl_->service_failures.find(spec.kind);
    if (f != impl_->service_failures.end()) return f->second;
    impl_->started.push_back(spec.kind);
    impl_->app = app.weak();
    if (spec.kind == ServiceKind::SingleInstance) impl_->second_launch_cb = spec.on_second_launch;
  }
  record("service " + kind_name(spec.kind));
  if (spec.kind == ServiceKind::SingleInstance) {
    bool other = false;
    {
      std::lock_guard lock(impl_->m);
      other = impl_->another_instance;
    }
    if (other) {
      record("single-instance handoff");
      diag::exit_process(0);
    }
  }
  return {};
}

Result<std::shared_ptr<Opener>> HeadlessBackend::opener(const AppHandle&) {
  return std::shared_ptr<Opener>(std::make_shared<HeadlessOpener>(impl_.get()));
}
Result<std::shared_ptr<DeepLink>> HeadlessBackend::deep_link(const AppHandle&) {
  return std::shared_ptr<DeepLink>(std::make_shared<HeadlessDeepLink>(impl_.get()));
}

void HeadlessBackend::restart(const AppHandle& app) {
  auto args = deep_link::restart_arguments(app.args(), app.context().plugin_settings);
  {
    std::lock_guard lock(impl_->m);
    ++impl_->restarts;
    impl_->restart_args = std::move(args);
  }
  record("single-instance released");
  record("restart");
  end_loop();
}


void HeadlessBackend::set_primary_monitor(Result<std::optional<Monitor>> monitor) {
  std::lock_guard lock(impl_->m);
  impl_->monitor = std::move(monitor);
}
void HeadlessBackend::set_local_data_dir(Result<std::filesystem::path> dir) {
  std::lock_guard lock(impl_->m);
  impl_->data_dir = std::move(dir);
  impl_->data_dir_set = true;
}
void HeadlessBackend::set_executable_path(Result<std::filesystem::path> path) {
  std::lock_guard lock(impl_->m);
  impl_->exe_path = std::move(path);
  impl_->exe_set = true;
}
void HeadlessBackend::fail_service_start(ServiceKind kind, Error error) {
  std::lock_guard lock(impl_->m);
  impl_->service_failures[kind] = std::move(error);
}


// ---- services ----

void HeadlessBackend::set_another_instance_running(bool running) {
  std::lock_guard lock(impl_->m);
  impl_->another_instance = running;
}

void HeadlessBackend::second_launch(std::vector<std::string> args, std::string cwd) {
  SecondLaunchCallback cb;
  AppHandle app;
  {
    std::lock_guard lock(impl_->m);
    cb = impl_->second_launch_cb;
    app = impl_->app.lock().value_or(AppHandle());
  }
  if (!cb || !app.valid()) return;
  // The service's listener task runs on the async runtime.
  async_runtime::spawn([cb, app, args = std::move(args), cwd = std::move(cwd)] { cb(app, args, cwd); });
}

void HeadlessBackend::deliver_deep_link(const std::vector<std::string>& urls) {
  AppHandle app;
  {
    std::lock_guard lock(impl_->m);
    impl_->current_links = urls;
    app = impl_->app.lock().value_or(AppHandle());
  }
  if (app.valid()) app.emit(kDeepLinkEvent, Json(urls));
}

void HeadlessBackend::set_current_deep_links(std::optional<std::vector<std::string>> urls) {
  std::lock_guard lock(impl_->m);
  impl_->current_links = std::move(urls);
}
std::vector<std::string> HeadlessBackend::opened_urls() const {
  std::lock_guard lock(impl_->m);
  return impl_->opened;
}
void HeadlessBackend::fail_opener(std::optional<Error> error) {
  std::lock_guard lock(impl_->m);
  impl_->opener_failure = std::move(error);
}

void HeadlessBackend::script_update_check(std::function<Result<std::shared_ptr<Update>>()> check) {
  std::lock_guard lock(impl_->m);
  impl_->update_check = std::move(check);
}
std::shared_ptr<Updater> HeadlessBackend::own_update_service() {
  std::lock_guard lock(impl_->m);
  if (impl_->platform_updates) return nullptr;
  if (!impl_->scripted_updater) impl_->scripted_updater = std::make_shared<ScriptedUpdater>(weak_from_this());
  return impl_->scripted_updater;
}
void HeadlessBackend::use_platform_update_service() {
  std::lock_guard lock(impl_->m);
  impl_->platform_updates = true;
}
Result<std::shared_ptr<Update>> HeadlessBackend::scripted_update_check() {
  std::function<Result<std::shared_ptr<Update>>()> check;
  {
    std::lock_guard lock(impl_->m);
    check = impl_->update_check;
  }
  record("update check");
  if (!check) return std::shared_ptr<Update>();
  return check();
}
int HeadlessBackend::restart_count() const {
  std::lock_guard lock(impl_->m);
  return impl_->restarts;
}
std::vector<std::string> HeadlessBackend::restart_args() const {
  std::lock_guard lock(impl_->m);
  return impl_->restart_args;
}
std::vector<ServiceKind> HeadlessBackend::started_services() const {
  std::lock_guard lock(impl_->m);
  return impl_->started;
}

}  // namespace platform::headless
