#include "platform/gtk/gtk_web_context.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/diag.h"
#include "platform/command.h"
#include "platform/gtk/gtk_addresses.h"
#include "platform/gtk/web_extension/protocol.h"
#include "platform/machinery/user_folders.h"

namespace platform::gtk {

namespace {
// The folders' name: the application's identifier, or the platform's own without one.
std::string folder_name(const std::string& identifier) {
  return identifier.empty() ? std::string("corvelind-platform") : identifier;
}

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
  diag::eprintln("[platform] a download was cancelled: " + loggable_place(uri ? uri : ""));
  g_signal_connect(download, "decide-destination", G_CALLBACK(refuse_download_destination), nullptr);
  webkit_download_cancel(download);
}
}  // namespace

WebKitWebContext* WebContext::get(const AppContext& context) {
  if (context_) return context_.get();
  const std::string name = folder_name(context.identifier);
  auto data = paths_.local_data_dir(name);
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
    context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 (web_data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  } else {
    diag::eprintln("[platform] web data is kept in memory only: " +
                   (data.ok() ? cache_folder.error() : data.error()).display());
    context_.reset(webkit_web_context_new_ephemeral());
  }
  WebKitWebContext* made = context_.get();
  g_signal_connect(made, "download-started", G_CALLBACK(refuse_download), nullptr);
  // The bridge's half in the web process; only the folder beside this program is searched.
  if (auto exe = ProgramPaths::executable(); exe.ok()) {
    auto folder = exe->parent_path() / wire::kExtensionFolder;
    webkit_web_context_set_web_extensions_directory(made, folder.c_str());
    if (!std::filesystem::is_regular_file(folder / wire::kExtensionFile))
      diag::eprintln("[platform] the page bridge is missing (" + (folder / wire::kExtensionFile).string() +
                     "): pages cannot call the program");
  } else {
    diag::eprintln("[platform] the page bridge is missing: " + exe.error().display());
  }
  webkit_web_context_register_uri_scheme(made, kAppAssetScheme, serve_asset, new Assets(context.assets),
                                         delete_held<Assets>);
  // No HTTP cache: its records name the addresses that pages came from, and what it keeps to
  // revalidate a page's resources is filed under the first address of a redirected load, a
  // sign-in link's token included.
  webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return made;
}

RuleFolder::RuleFolder(std::filesystem::path path, std::filesystem::path made_for_it)
    : path_(std::move(path)), made_for_it_(std::move(made_for_it)) {
  struct stat made;
  if (made_for_it_.empty() || !private_folder(made_for_it_) || ::lstat(made_for_it_.c_str(), &made) != 0) return;
  made_ = true;
  device_ = made.st_dev;
  inode_ = made.st_ino;
}

bool RuleFolder::begin() {
  if (in_flight_ == 0 && !make()) return false;
  // Before each rule: the folder it compiles in is still the one made.
  if (!still_ours()) return false;
  ++in_flight_;
  return true;
}

bool RuleFolder::make() {
  if (!made_for_it_.empty() && (!made_ || !still_ours())) {
    // Made again under the name it had, which others have seen: by this process, or not at
    // all. A folder someone else made there meanwhile is theirs, whatever it looks like.
    made_ = false;
    struct stat made;
    if (::mkdir(made_for_it_.c_str(), 0700) != 0 || ::lstat(made_for_it_.c_str(), &made) != 0) return false;
    made_ = true;
    device_ = made.st_dev;
    inode_ = made.st_ino;
  }
  ::mkdir(path_.c_str(), 0700);  // one level: what holds it is private, so no one else made it
  return true;
}

bool RuleFolder::still_ours() const {
  if (made_for_it_.empty()) return private_folder(path_);
  struct stat now;
  return made_ && private_folder(made_for_it_) && ::lstat(made_for_it_.c_str(), &now) == 0 &&
         now.st_dev == device_ && now.st_ino == inode_;
}

void RuleFolder::end() {
  if (--in_flight_ > 0) return;
  ::rmdir(path_.c_str());  // only once it is empty
  if (!made_for_it_.empty() && ::rmdir(made_for_it_.c_str()) == 0) made_ = false;
}

RuleStore WebContext::begin_rule(const std::string& identifier) {
  if (!rule_folder_) {
    // Compiled rules name the refused addresses and decide what loads: they go to the user's
    // private run-time folder, else to a folder of the temporary one made private at once
    // under a name no other user can foresee, so none can read or replace them.
    const std::string name = folder_name(identifier);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && private_folder(runtime)) {
      rule_folder_ =
          std::make_shared<RuleFolder>(std::filesystem::path(runtime) / (name + "-rules-" + std::to_string(::getpid())));
    } else {
      std::string made = (temp_folder() / (name + "-XXXXXX")).string();
      if (!g_mkdtemp_full(made.data(), 0700)) {
        // With nowhere private no rule compiles: a refused address is then refused to every frame.
        diag::eprintln("[platform] no private folder for content rules in " + temp_folder().string() + ": " +
                       std::strerror(errno));
        made.clear();
      }
      rule_folder_ = std::make_shared<RuleFolder>(made.empty() ? std::filesystem::path("/nonexistent/rules")
                                                               : std::filesystem::path(made) / "rules",
                                                  made);
    }
  }
  if (!rule_folder_->begin()) return {};
  // Only once the folder is there as made: the engine makes the store's folder itself,
  // open to all, wherever it is told.
  if (!rules_) rules_.reset(webkit_user_content_filter_store_new(rule_folder_->path().c_str()));
  return {rules_.get(), rule_folder_};
}

WebKitWebView* SiteProcesses::oldest_view(const std::string& origin) const {
  auto it = views_.find(origin);
  return it == views_.end() || it->second.empty() ? nullptr : it->second.front();
}

void SiteProcesses::join(const std::string& origin, WebKitWebView* view) { views_[origin].push_back(view); }

void SiteProcesses::leave(WebKitWebView* view) {
  for (auto it = views_.begin(); it != views_.end();) {
    std::erase(it->second, view);
    // A view made ahead goes with the view it relates to.
    if (auto ready = ready_.find(it->first); ready != ready_.end() && ready->second.related == view)
      drop_ready(it->first);
    it = it->second.empty() ? views_.erase(it) : std::next(it);
  }
}

SiteProcesses::~SiteProcesses() {
  if (idle_) g_source_remove(idle_);
  while (!ready_.empty()) drop_ready(ready_.begin()->first);
}

void SiteProcesses::make_ready(const std::string& origin) {
  if (origin.empty() || ready_.contains(origin) || std::ranges::find(to_make_, origin) != to_make_.end()) return;
  to_make_.push_back(origin);
  // After whatever else the loop has to do: the window that just loaded comes first.
  if (!idle_) idle_ = g_idle_add_full(G_PRIORITY_LOW, make_at_idle, this, nullptr);
}

gboolean SiteProcesses::make_at_idle(gpointer data) {
  auto* self = static_cast<SiteProcesses*>(data);
  self->idle_ = 0;
  auto origins = std::move(self->to_make_);
  self->to_make_.clear();
  for (const auto& origin : origins) {
    WebKitWebView* related = self->oldest_view(origin);
    if (!related || self->ready_.contains(origin)) continue;
    GOwned<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
    GOwned<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm.get(), nullptr))));
    g_signal_connect(view.get(), "web-process-terminated", G_CALLBACK(on_ready_process_ended), self);
    self->ready_[origin] = Ready{{std::move(view), std::move(ucm)}, related};
#ifdef CORVELIND_TEST_HOOKS
    diag::eprintln("[platform] a view is ready for the next window of " + origin);
#endif
  }
  return G_SOURCE_REMOVE;
}

// Its page went with the process; a window gets a view in the site's new one instead.
void SiteProcesses::on_ready_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<SiteProcesses*>(data);
  for (auto& [origin, ready] : self->ready_)
    if (ready.made.view.get() == view) {
      // Not in the view's own signal: it goes once that has returned.
      g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer held) -> gboolean {
        GOwned<GObject> taken(G_OBJECT(held));
        return G_SOURCE_REMOVE;
      }, g_object_ref(view), nullptr);
      self->drop_ready(origin);
      return;
    }
}

std::optional<ReadyView> SiteProcesses::take_ready(const std::string& origin) {
  auto it = ready_.find(origin);
  if (it == ready_.end()) return std::nullopt;
  if (it->second.related != oldest_view(origin)) {
    drop_ready(origin);
    return std::nullopt;
  }
  ReadyView made = std::move(it->second.made);
  ready_.erase(it);
  g_signal_handlers_disconnect_by_data(made.view.get(), this);
  return made;
}

void SiteProcesses::drop_ready(const std::string& origin) {
  auto it = ready_.find(origin);
  if (it == ready_.end()) return;
  g_signal_handlers_disconnect_by_data(it->second.made.view.get(), this);
  ready_.erase(it);
}

}  // namespace platform::gtk
