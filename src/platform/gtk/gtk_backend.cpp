#include "platform/gtk/gtk_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/diag.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/gtk_owned.h"
#include "platform/gtk/gtk_recovery.h"
#include "platform/gtk/gtk_x11_input.h"
#include "platform/machinery/user_folders.h"
#include "platform/macos.h"
#include "platform/runtime.h"

namespace platform::gtk {

GtkBackend::GtkBackend() : main_id_(std::this_thread::get_id()) { (void)executable_path(); }

GtkBackend::~GtkBackend() {
  if (network_watch_) g_signal_handler_disconnect(g_network_monitor_get_default(), network_watch_);
}

bool GtkBackend::is_main_thread() { return std::this_thread::get_id() == main_id_.load(); }

// ---- the loop ----

bool GtkBackend::enqueue(std::function<void()> task) {
  std::lock_guard lock(queue_mutex_);
  if (ended_) return false;
  queue_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    // One idle source drains the queue, so tasks run in the order they were posted.
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkBackend::drain, this, nullptr);
  }
  return true;
}

gboolean GtkBackend::drain(gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  if (g_modal_dialogs.load() > 0) {
    g_timeout_add(20, &GtkBackend::drain, self);
    return G_SOURCE_REMOVE;
  }
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->queue_mutex_);
    batch.swap(self->queue_);
    self->scheduled_ = false;
  }
  while (!batch.empty()) {
    {
      std::lock_guard lock(self->queue_mutex_);
      if (self->ended_) break;  // a task ended the loop: the rest are released unrun
    }
    auto task = std::move(batch.front());
    batch.pop_front();
    task();
  }
  return G_SOURCE_REMOVE;
}

void GtkBackend::drop_queue() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    ended_ = true;
    dropped.swap(queue_);
  }
  dropped.clear();  // released unrun: callers waiting on them see a broken promise
}

namespace {
std::string no_display_text() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY"))
    return "no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  const char* name = gdk_get_display_arg_name();
  if (!name) name = std::getenv("DISPLAY");
  return std::string("no display is available (cannot open display \"") + (name ? name : "") + "\")";
}

struct Ready {
  GtkBackend* backend;
  std::function<Status()> on_ready;
  Status status;
};

// A restart runs the program again in the same process: the old image's children (the
// engine's processes) are this image's, and they end once their connections close. Each
// is waited for by its own pid, so that no one else's exit status is taken. Called before
// anything is started, so every child found is the old image's.
void reap_children_of_old_image() {
  DIR* proc = ::opendir("/proc");
  if (!proc) {
    diag::eprintln(std::string("[platform] cannot list the processes left by a restart: ") + std::strerror(errno));
    return;
  }
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
    gchar* stat = nullptr;
    if (!g_file_get_contents(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), &stat, nullptr, nullptr))
      continue;  // ended while we looked
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const char* close = std::strrchr(stat, ')');
    long ppid = 0;
    if (close && std::strlen(close) > 4) ppid = std::strtol(close + 4, nullptr, 10);
    g_free(stat);
    if (ppid != self) continue;
    g_child_watch_add(static_cast<GPid>(pid), [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  }
  ::closedir(proc);
}

}  // namespace

Status GtkBackend::run_loop(std::function<Status()> on_ready) {
  main_id_ = std::this_thread::get_id();
  reap_children_of_old_image();
  if (!gtk_init_check(nullptr, nullptr)) {
    drop_queue();
    return Error{ErrorKind::Runtime, no_display_text()};
  }
  (void)read_primary_monitor();
  Ready ready{this, std::move(on_ready), {}};
  // Ahead of every task queued before the loop started.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Ready*>(data);
        r->status = r->on_ready();
        if (!r->status.ok()) {
          r->backend->drop_queue();
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        }
        // Start-up leaves freed heap behind (the built-in context is built and dropped): give it back.
        g_idle_add_full(
            G_PRIORITY_LOW, [](gpointer) -> gboolean {
              malloc_trim(0);
              return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
        return G_SOURCE_REMOVE;
      },
      &ready, nullptr);
  {
    std::lock_guard lock(queue_mutex_);
    loop_running_ = true;
  }
  gtk_main();
  {
    std::lock_guard lock(queue_mutex_);
    loop_running_ = false;
  }
  drop_queue();
  return ready.status;
}

void GtkBackend::quit(int) {
  drop_queue();
  if (is_main_thread()) {
    if (gtk_main_level() > 0) gtk_main_quit();
    return;
  }
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        if (gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

// ---- windows and monitors ----

Result<std::unique_ptr<NativeWindow>> GtkBackend::create_window(const NewWindow& window) {
  if (!gtk_main_level() && !gdk_display_get_default())
    return Error{ErrorKind::Runtime, "windows can be made only while the event loop runs"};
  auto made = create_gtk_window(*this, window);
  // A window's icon is decoded on a worker, and its megabyte of pixels, freed once the window
  // is built, stays in that worker's heap: each window's icon would stay resident in one.
  // Given back half a second after the last of the windows opened together is built.
  static guint trim = 0;  // main thread only
  if (trim) g_source_remove(trim);
  trim = g_timeout_add(500, [](gpointer) -> gboolean {
    trim = 0;
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }, nullptr);
  return made;
}

std::optional<Monitor> GtkBackend::read_primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  std::optional<Monitor> out;
  if (monitor) {
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    int scale = gdk_monitor_get_scale_factor(monitor);
    Monitor m;
    if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
    // GDK measures in logical pixels; the monitor record is in physical ones.
    m.size = {static_cast<std::uint32_t>(geometry.width * scale), static_cast<std::uint32_t>(geometry.height * scale)};
    m.position = {geometry.x * scale, geometry.y * scale};
    m.work_area_size = {static_cast<std::uint32_t>(work.width * scale), static_cast<std::uint32_t>(work.height * scale)};
    m.work_area_position = {work.x * scale, work.y * scale};
    m.scale_factor = scale;
    out = m;
  }
  std::lock_guard lock(monitor_mutex_);
  monitor_cache_ = out;
  return out;
}

Result<std::optional<Monitor>> GtkBackend::primary_monitor() {
  // GDK is the main thread's; other threads get what the main thread saw last.
  if (is_main_thread()) return read_primary_monitor();
  std::lock_guard lock(monitor_mutex_);
  return monitor_cache_;
}

Result<PhysicalPosition> GtkBackend::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!is_main_thread() || !display) return Error{ErrorKind::Unsupported, "the cursor position is read on the main thread"};
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return Error{ErrorKind::Unsupported, "there is no pointer"};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PhysicalPosition{x * scale, y * scale};
}

void GtkBackend::add_recovery(PageRecovery* recovery) {
  recoveries_.push_back(recovery);
  // The monitor tells the main context that first asks for it.
  if (!network_watch_) {
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    network_ = NetworkAvailability(g_network_monitor_get_network_available(monitor));
    network_watch_ = g_signal_connect(monitor, "network-changed", G_CALLBACK(&GtkBackend::on_network_changed), this);
  }
}

void GtkBackend::remove_recovery(PageRecovery* recovery) { std::erase(recoveries_, recovery); }

void GtkBackend::recover_pages(void (PageRecovery::*event)()) {
  // A recovery may load a page, which may close a window and so change the list.
  for (auto* recovery : std::vector<PageRecovery*>(recoveries_))
    if (std::find(recoveries_.begin(), recoveries_.end(), recovery) != recoveries_.end()) (recovery->*event)();
}

void GtkBackend::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  if (backend->network_.came_back(available)) backend->recover_pages(&PageRecovery::network_back);
}

LogicalPosition GtkBackend::primary_origin() {
  auto m = read_primary_monitor();
  if (!m) return {};
  return {m->position.x / m->scale_factor, m->position.y / m->scale_factor};
}

namespace {
// Makes each missing folder of the path, and the last one private to the user whatever it was.
void make_private_folder(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
}

// The shell handles no downloads: nothing is written behind the user's back.
gboolean refuse_download_destination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

// The application's own pages, on its own scheme and host; decompressed by the assets interface.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const Assets*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset;
  if (uri && is_app_served_url(uri) && assets->get) asset = assets->get(path && *path ? path : "/");
  if (!asset || asset->gzip) {
    GErrorOwned error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : ""));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  GBytesOwned bytes(g_bytes_new(asset->bytes.data(), asset->bytes.size()));
  GOwned<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  webkit_uri_scheme_request_finish(request, stream.get(), gint64(asset->bytes.size()), asset->mime_type.c_str());
}

void refuse_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  diag::eprintln("[platform] a download was cancelled: " + loggable_address(uri ? uri : ""));
  g_signal_connect(download, "decide-destination", G_CALLBACK(refuse_download_destination), nullptr);
  webkit_download_cancel(download);
}
}  // namespace

WebKitWebContext* GtkBackend::web_context(const AppContext& context) {
  if (web_context_) return web_context_;
  const std::string& identifier = context.identifier;
  std::string name = identifier.empty() ? std::string("corvelind-platform") : identifier;
  auto data = local_data_dir(name);
  auto cache_folder = cache_home();
  if (data.ok() && cache_folder.ok()) {
    const std::filesystem::path& cache = *cache_folder;
    // Cookies and page storage outlive the process, so a signed-in site stays signed in.
    auto web_data = *data / "webview";
    auto web_cache = cache / name / "webview";
    make_private_folder(web_data);
    make_private_folder(cache / name);
    make_private_folder(web_cache);
    GOwned<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr));
    web_context_ = webkit_web_context_new_with_website_data_manager(manager.get());
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 (web_data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  } else {
    diag::eprintln("[platform] web data is kept in memory only: " +
                   (data.ok() ? cache_folder.error() : data.error()).display());
    web_context_ = webkit_web_context_new_ephemeral();
  }
  g_signal_connect(web_context_, "download-started", G_CALLBACK(refuse_download), nullptr);
  // The bridge's half in the web process; only the folder beside this program is searched.
  if (auto exe = executable_path(); exe.ok()) {
    auto folder = exe->parent_path() / wire::kExtensionFolder;
    webkit_web_context_set_web_extensions_directory(web_context_, folder.c_str());
    if (!std::filesystem::is_regular_file(folder / wire::kExtensionFile))
      diag::eprintln("[platform] the page bridge is missing (" + (folder / wire::kExtensionFile).string() +
                     "): pages cannot call the program");
  } else {
    diag::eprintln("[platform] the page bridge is missing: " + exe.error().display());
  }
  webkit_web_context_register_uri_scheme(web_context_, kAppAssetScheme, serve_asset, new Assets(context.assets),
                                         [](gpointer table) { delete static_cast<Assets*>(table); });
  // No HTTP cache: its records name the addresses that pages came from, and what it keeps to
  // revalidate a page's resources is filed under the first address of a redirected load, a
  // sign-in link's token included.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return web_context_;
}

WebKitWebView* GtkBackend::site_view(const std::string& origin) const {
  auto it = site_views_.find(origin);
  return it == site_views_.end() || it->second.empty() ? nullptr : it->second.front();
}

void GtkBackend::join_site(const std::string& origin, WebKitWebView* view) { site_views_[origin].push_back(view); }

void GtkBackend::leave_site(WebKitWebView* view) {
  for (auto it = site_views_.begin(); it != site_views_.end();) {
    std::erase(it->second, view);
    it = it->second.empty() ? site_views_.erase(it) : std::next(it);
  }
}

void RuleFolder::begin() {
  if (in_flight_++ == 0) make_private_folder(path_);
}

void RuleFolder::end() {
  if (--in_flight_ == 0) ::rmdir(path_.c_str());  // only once it is empty
}

GtkBackend::RuleStore GtkBackend::begin_rule(const std::string& identifier) {
  if (filter_store_) {
    rule_folder_->begin();
    return {filter_store_, rule_folder_};
  }
  // Compiled rules name the refused addresses: they go to the user's private run-time folder
  // (or a private folder of the temporary one).
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path base = runtime && runtime[0] == '/' ? std::filesystem::path(runtime) : g_get_tmp_dir();
  std::string name = identifier.empty() ? std::string("corvelind-platform") : identifier;
  rule_folder_ = std::make_shared<RuleFolder>(base / (name + "-rules-" + std::to_string(::getpid())));
  rule_folder_->begin();
  filter_store_ = webkit_user_content_filter_store_new(rule_folder_->path().c_str());
  return {filter_store_, rule_folder_};
}

// ---- paths ----

namespace {

Result<std::filesystem::path> resolve_local_data_dir(const std::string& identifier) {
  if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." || identifier == "..")
    return Error{ErrorKind::Io, "invalid application identifier: `" + identifier + "`"};
  auto data_home = xdg_folder("XDG_DATA_HOME", ".local/share");
  if (!data_home.ok()) return Error{ErrorKind::Io, "cannot resolve the home directory"};
  return *data_home / identifier;
}

}  // namespace

Result<std::filesystem::path> GtkBackend::local_data_dir(const std::string& identifier) {
  // Resolved once: commands ask for it on every call, and what it is made of (the
  // environment, the user's home) stays as it was at start.
  std::lock_guard lock(data_dir_mutex_);
  if (!data_dir_ || data_dir_->first != identifier) data_dir_.emplace(identifier, resolve_local_data_dir(identifier));
  return data_dir_->second;
}

Result<std::filesystem::path> GtkBackend::executable_path() {
  // Read once: after an update has been swapped in, /proc/self/exe names the old program's
  // removed file, while the path it was started from names the new one.
  static const Result<std::filesystem::path> path = []() -> Result<std::filesystem::path> {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return Error{ErrorKind::Io, "cannot resolve the executable: " + ec.message()};
    return p;
  }();
  return path;
}

// ---- services ----

Status GtkBackend::start_service(const ServiceSpec& spec, const AppHandle& app) {
  if (spec.kind != ServiceKind::SingleInstance) return {};
  auto path = single_instance_socket_path(app.context().identifier);
  if (!path.ok()) return Error{path.error().kind, "single instance: " + path.error().display()};
  char cwd[PATH_MAX];
  Launch self{app.args(), ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string()};
  WeakAppHandle weak = app.weak();
  auto callback = spec.on_second_launch;
  auto claimed = SingleInstanceSocket::claim(*path, self, [this, weak, callback](Launch launch) {
    // A second launch is the user asking for the shell: a page that is gone loads again, and
    // a failed load is tried at once, ahead of what the shell does with the launch.
    if (auto held = weak.lock()) enqueue([this] { recover_pages(&PageRecovery::user_launched); });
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
  std::unique_ptr<SingleInstanceSocket> instance;
  {
    std::lock_guard lock(services_mutex_);
    instance = std::move(instance_);
  }
  if (instance) instance->release();
}

Result<std::shared_ptr<Opener>> GtkBackend::opener(const AppHandle&) { return make_opener(); }
Result<std::shared_ptr<DeepLink>> GtkBackend::deep_link(const AppHandle& app) {
  return make_deep_link(app.args(), deep_link::schemes(app.context().plugin_settings));
}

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
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) {
    for (int fd = 3, end = static_cast<int>(::sysconf(_SC_OPEN_MAX)); fd < end; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd < 3) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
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

// ---- installation ----

namespace {
// Mesa paints on the processor when the machine has no graphics device (no render node) or is
// told to.
bool gl_is_software() {
  // Read as Mesa reads it: "false" or "no" is no order to paint on the processor.
  if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE"))
    for (const char* yes : {"1", "true", "y", "yes"})
      if (g_ascii_strcasecmp(forced, yes) == 0) return true;
  DIR* dri = ::opendir("/dev/dri");
  if (!dri) return true;
  bool render_node = false;
  while (dirent* e = ::readdir(dri))
    if (std::strncmp(e->d_name, "renderD", 7) == 0) render_node = true;
  ::closedir(dri);
  return !render_node;
}
}  // namespace

void install() {
  // On a software GL the engine's GPU painting is processor painting with every tile held once
  // more as that GL's texture (about 130 MB for the site's windows): it paints on the processor
  // instead. The web processes inherit this, and no thread reads the environment yet. A value
  // the user gave stays.
  if (gl_is_software()) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  set_default_backend([] { return std::make_shared<GtkBackend>(); });
  macos::set_dialog_presenter([](const std::vector<std::string>& args) { present_fatal_dialog(args); });
  // The push-to-talk tap observes X11's input; without X11 it cannot be created.
  macos::set_system_input([] { return make_x11_input(); });
}

}  // namespace platform::gtk
