// The application's handles and its builder over the shared machinery. The builder is where
// the platform's own commands join, so the machinery itself never names them.
#include "platform/app.h"

#include <cmath>
#include <mutex>

#include "platform/diag.h"
#include "platform/machinery/core.h"
#include "platform/machinery/end_signals.h"
#include "platform/modules/modules.h"
#include "platform/updater/service.h"

namespace platform {

namespace {
std::mutex g_factory_mutex;
BackendFactory g_factory;
}  // namespace

void set_default_backend(BackendFactory factory) {
  std::lock_guard lock(g_factory_mutex);
  g_factory = std::move(factory);
}

const AppContext& AppHandle::context() const { return core_->context(); }
Status AppHandle::run_on_main_thread(std::function<void()> task) const { return core_->run_on_main(std::move(task)); }
bool AppHandle::on_main_thread() const { return core_->backend().is_main_thread(); }
std::optional<WebviewWindow> AppHandle::get_webview_window(const std::string& label) const { return core_->find_window(label); }
std::vector<std::pair<std::string, WebviewWindow>> AppHandle::webview_windows() const { return core_->windows(); }
Result<WebviewWindow> AppHandle::build_window(WindowOptions options) const { return core_->build_window(std::move(options)); }
Status AppHandle::check_window_icon(const Image& icon) const { return core_->backend().check_icon(icon); }
void AppHandle::on_monitors_changed(std::function<void()> changed) const {
  core_->backend().on_monitors_changed(std::move(changed));
}

Result<std::optional<Monitor>> AppHandle::primary_monitor() const {
  auto monitor = core_->backend().primary_monitor();
  // Placements divide by the scale factor: a record never carries one that is not a
  // finite number above 0.
  if (monitor.ok() && monitor->has_value() && !((*monitor)->scale_factor > 0 && std::isfinite((*monitor)->scale_factor)))
    (*monitor)->scale_factor = 1.0;
  return monitor;
}
WeakAppHandle AppHandle::weak() const {
  WeakAppHandle weak;
  weak.core_ = core_;
  return weak;
}
std::optional<AppHandle> WeakAppHandle::lock() const {
  auto core = core_.lock();
  if (!core) return std::nullopt;
  return AppHandle(std::move(core));
}
ListenerId AppHandle::listen(const std::string& event, EventHandler handler, bool page_events_too) const {
  return core_->listen(event, std::move(handler), page_events_too);
}
void AppHandle::unlisten(ListenerId id) const { core_->unlisten(id); }
void AppHandle::emit(const std::string& event, const Json& payload) const {
  core_->emit(event, payload, false, std::nullopt, std::nullopt);
}
void AppHandle::emit_to(const std::string& label, const std::string& event, const Json& payload) const {
  core_->emit(event, payload, false, label, std::nullopt);
}
void AppHandle::exit(int code) const { core_->request_exit(code); }
void AppHandle::restart() const { core_->backend().restart(*this); }
Result<std::filesystem::path> AppHandle::local_data_dir() const {
  return core_->backend().local_data_dir(core_->context().identifier);
}
Result<std::filesystem::path> AppHandle::executable_path() const { return core_->backend().executable_path(); }
const std::vector<std::string>& AppHandle::args() const { return core_->args(); }
// The one update service, whatever the backend, unless the backend brings its own.
Result<std::shared_ptr<Updater>> AppHandle::updater() const {
  if (auto own = core_->backend().own_update_service()) return own;
  return updater::update_service_for(*this);
}
Result<std::shared_ptr<Opener>> AppHandle::opener() const { return core_->backend().opener(*this); }
Result<std::shared_ptr<DeepLink>> AppHandle::deep_link() const { return core_->backend().deep_link(*this); }

Result<int> App::run() { return core_->run(); }

Builder::Builder() = default;
Builder& Builder::service(ServiceSpec spec) { services_.push_back(std::move(spec)); return *this; }
Builder& Builder::invoke_handler(CommandHandler handler) { handler_ = std::move(handler); return *this; }
Builder& Builder::setup(SetupStep step) { setup_ = std::move(step); return *this; }
Builder& Builder::on_end_request(EndRequest step) { end_request_ = std::move(step); return *this; }
Builder& Builder::args(std::vector<std::string> a) { args_ = std::move(a); return *this; }
Builder& Builder::backend(std::shared_ptr<Backend> b) { backend_ = std::move(b); return *this; }

Result<App> Builder::build(AppContext context) {
  modules::register_all();
  auto backend = backend_;
  if (!backend) {
    std::lock_guard lock(g_factory_mutex);
    if (g_factory) backend = g_factory();
  }
  if (!backend) return Error{ErrorKind::Runtime, "no platform backend is available"};
  if (!context.resource_dir.empty() && context.resource_dir.is_relative()) {
    // Unknown when the executable cannot be named: then there is none, and a page that asks says so.
    auto exe = backend->executable_path();
    context.resource_dir = exe.ok() ? (exe->parent_path() / context.resource_dir).lexically_normal() : std::filesystem::path();
  }
  auto core = std::make_shared<AppCore>(backend, std::move(context), handler_, setup_, args_);
  auto handle = core->handle();
  // Before any service starts: a request that comes once the instance socket is bound lets it go.
  if (end_request_) {
    watch_end_signals(
        [weak = handle.weak(), step = end_request_](int) {
          if (auto app = weak.lock()) (void)app->run_on_main_thread([app = *app, step] { step(app); });
        },
        [backend](int signal) {
          backend->shutdown_services();
          diag::exit_process(128 + signal);
        });
  }
  for (const auto& spec : services_) {
    auto started = backend->start_service(spec, handle);
    if (!started.ok()) return started.error();
    if (spec.kind == ServiceKind::Updater && !backend->own_update_service()) updater::remove_leftovers_for(handle);
  }
  if (core->context().assets.setup) core->context().assets.setup(handle);
  return App(core);
}

Error Builder::run(AppContext context) {
  auto app = build(std::move(context));
  if (!app.ok()) return app.error();
  auto code = app->run();
  if (!code.ok()) return code.error();
  diag::exit_process(*code);
}

}  // namespace platform
