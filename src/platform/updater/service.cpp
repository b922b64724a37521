#include "platform/updater/service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/app.h"
#include "platform/diag.h"
#include "platform/updater/fetch.h"
#include "platform/updater/install.h"
#include "platform/updater/leftovers.h"
#include "platform/updater/manifest.h"
#include "platform/updater/test_hooks.h"
#include "platform/updater/version.h"

namespace platform::updater {

namespace {

namespace fs = std::filesystem;

Error io(const std::string& text) { return Error{ErrorKind::Io, text}; }

// The staging folder below the application's data folder.
constexpr const char* kStagingFolder = "updates";

const FolderNaming& download_naming() {
  static const FolderNaming naming{"download-", {}};
  return naming;
}

// Downloads live where no other user can read or swap them.
Result<fs::path> private_folder(const fs::path& staging) {
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return io("cannot make the update staging folder " + staging.string() + ": " + ec.message());
  struct stat st{};
  if (::lstat(staging.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return io("the update staging folder " + staging.string() + " is not a folder of this user");
  if (::chmod(staging.c_str(), 0700) != 0)
    return io("cannot make the update staging folder private: " + std::string(std::strerror(errno)));
  std::string pattern = download_naming().mkdtemp_template(staging);
  if (!::mkdtemp(pattern.data())) return io("cannot make an update download folder: " + std::string(std::strerror(errno)));
  return fs::path(pattern);
}

// Refuses early what install_archive would refuse, so that nothing is downloaded in vain.
Status install_location_ok(const fs::path& executable) {
  auto root = install_root_of(executable);
  if (!root.ok()) return root.error();
  return check_writable(*root);
}

class ServiceUpdate : public Update {
 public:
  ServiceUpdate(UpdateInfo info, PublicKey key, ServicePlaces places)
      : info_(std::move(info)), key_(key), places_(std::move(places)) {}
  ~ServiceUpdate() override { discard(); }

  const UpdateInfo& info() const override { return info_; }

  Status download(ChunkCallback on_chunk, FinishedCallback on_finished) override {
    std::lock_guard lock(m_);
    discard();
    if (auto location = install_location_ok(places_.executable); !location.ok()) return location;
    auto signature = parse_signature(info_.signature);
    if (!signature.ok()) return signature.error();
    auto folder = private_folder(places_.staging);
    if (!folder.ok()) return folder.error();
    folder_ = *folder;
    const fs::path file = folder_ / "update.tar.gz";
    if (auto got = download_file(info_.download_url, file, kArtifactLimits, on_chunk); !got.ok()) {
      discard();
      return got;
    }
    if (on_finished) on_finished();
    if (auto verified = verify_file(key_, *signature, file); !verified.ok()) {
      discard();
      return verified;
    }
    downloaded_ = file;
    return {};
  }

  Status install() override {
    std::lock_guard lock(m_);
    if (downloaded_.empty()) return Error{ErrorKind::Other, "the update has not been downloaded and verified"};
    auto root = install_root_of(places_.executable);
    Status installed = root.ok() ? install_archive(downloaded_, *root, info_.version) : Status(root.error());
    discard();
    return installed;
  }

  Status download_and_install(ChunkCallback on_chunk, FinishedCallback on_finished) override {
    if (auto got = download(std::move(on_chunk), std::move(on_finished)); !got.ok()) return got;
    return install();
  }

 private:
  void discard() {
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
    folder_.clear();
    downloaded_.clear();
  }

  UpdateInfo info_;
  PublicKey key_;
  ServicePlaces places_;
  std::mutex m_;
  fs::path folder_;
  fs::path downloaded_;
};

class Service : public Updater {
 public:
  Service(ServiceSettings settings, ServicePlaces places, std::string current)
      : settings_(std::move(settings)), places_(std::move(places)), current_(std::move(current)) {}

  Result<std::shared_ptr<Update>> check() override {
    // A copy that cannot replace itself asks the update host nothing: no offer of a version
    // it would only refuse to install.
    if (auto root = install_root_of(places_.executable); !root.ok()) return root.error();
    auto current = parse_semantic_version(current_);
    if (!current) return Error{ErrorKind::Runtime, "the running version `" + current_ + "` is not a semantic version"};
    auto text = fetch_text(settings_.endpoint, kManifestLimits);
    if (!text.ok()) return text.error();
    auto manifest = parse_manifest(*text, kTarget);
    if (!manifest.ok()) return manifest.error();
    auto offered = parse_semantic_version(manifest->version);
    if (!offered)
      return Error{ErrorKind::InvalidArgument,
                   "the update manifest's version `" + manifest->version + "` is not a semantic version"};
    if (*offered <= *current) return std::shared_ptr<Update>();
    UpdateInfo info;
    info.version = manifest->version;
    info.current_version = current_;
    info.date = manifest->pub_date;
    info.body = manifest->notes;
    info.download_url = manifest->url;
    info.signature = manifest->signature;
    return std::shared_ptr<Update>(std::make_shared<ServiceUpdate>(std::move(info), settings_.key, places_));
  }

 private:
  ServiceSettings settings_;
  ServicePlaces places_;
  std::string current_;
};

}  // namespace

Result<ServiceSettings> read_settings(const Json& plugin_settings) {
  auto entry = plugin_settings.find("updater");
  if (entry == plugin_settings.end() || !entry->is_object()) return Error{ErrorKind::InvalidArgument, "no updater settings"};
  ServiceSettings out;
  auto endpoints = entry->find("endpoints");
  if (endpoints == entry->end() || !endpoints->is_array() || endpoints->empty() || !(*endpoints)[0].is_string())
    return Error{ErrorKind::InvalidArgument, "the updater settings name no manifest endpoint"};
  out.endpoint = test_hooks::endpoint().value_or((*endpoints)[0].get<std::string>());
  if (auto https = require_https(out.endpoint, "the update manifest"); !https.ok()) return https.error();
  auto pubkey = entry->find("pubkey");
  if (pubkey == entry->end() || !pubkey->is_string())
    return Error{ErrorKind::InvalidArgument, "the updater settings hold no verification key"};
  auto key = parse_public_key(test_hooks::public_key().value_or(pubkey->get<std::string>()));
  if (!key.ok()) return key.error();
  out.key = *key;
  return out;
}

std::shared_ptr<Updater> make_update_service(ServiceSettings settings, ServicePlaces places,
                                             std::string current_version) {
  return std::make_shared<Service>(std::move(settings), std::move(places), std::move(current_version));
}

Result<std::shared_ptr<Updater>> update_service_for(const AppHandle& app) {
  auto settings = read_settings(app.context().plugin_settings);
  if (!settings.ok()) return settings.error();
  auto executable = app.executable_path();
  if (!executable.ok()) return executable.error();
  auto data = app.local_data_dir();
  if (!data.ok()) return data.error();
  return make_update_service(std::move(*settings), ServicePlaces{*executable, *data / kStagingFolder},
                             app.context().version);
}

void remove_leftovers_for(const AppHandle& app) {
  std::vector<LeftoverPlace> places;
  if (auto data = app.local_data_dir(); data.ok()) places.push_back({*data / kStagingFolder, download_naming()});
  if (auto executable = app.executable_path(); executable.ok())
    if (auto root = install_root_of(*executable); root.ok()) places.push_back(staged_trees_of(*root));
  const Leftovers left = remove_leftovers(places);
  if (left.removed.empty() && left.failures.empty()) return;
  std::string removed, stayed;
  for (const auto& path : left.removed) removed += (removed.empty() ? "" : ", ") + path.string();
  for (const auto& failure : left.failures) stayed += (stayed.empty() ? "" : ", ") + failure;
  std::string line = "[platform] what an interrupted update left behind: ";
  if (!removed.empty()) line += "removed " + removed;
  if (!stayed.empty()) line += (removed.empty() ? "could not remove " : "; could not remove ") + stayed;
  diag::eprintln(line);
}

}  // namespace platform::updater
