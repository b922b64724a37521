// The update check of the shell against the real update service: a manifest and an archive
// served over HTTPS on loopback, signed with minisign, installed into a tree on disk.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <random>

#include "core/updates.h"
#include "platform/app.h"
#include "platform/headless/headless.h"
#include "platform/updater/minisign.h"
#include "update_site.h"

namespace updater_test {
namespace {

using platform::Json;

struct Publication {
  std::string version = "0.1.61";
  std::string tree_version;  // what the archive's record says; the version when empty
  std::string url_path = "/files/update.tar.gz";
  std::string notes = "Fixes.";
  std::size_t payload = 0;  // bytes of a file that does not compress
};

struct UpdateService : ::testing::Test {
  TempDir dir;
  HttpsServer server{dir.path / "server"};
  KeyPair ours{dir.path, "ours"};
  KeyPair theirs{dir.path, "theirs"};
  fs::path location = dir.path / "opt";
  fs::path root = location / "corvelind";
  fs::path archive = server.root() / "files" / "update.tar.gz";
  std::string endpoint = server.url("/latest.json");
  std::shared_ptr<platform::headless::HeadlessBackend> backend;
  std::optional<platform::App> app;
  bool read_only_mount = false;

  void SetUp() override {
    if (!CORVELIND_TEST_HOOKS_BUILT) GTEST_SKIP() << "built without CORVELIND_TEST_HOOKS: the test server is not trusted";
    ::setenv("CORVELIND_TEST_CA_FILE", server.ca_file().c_str(), 1);
    make_tree(root, "0.1.60");
    backend = platform::headless::install();
    backend->use_platform_update_service();
    backend->set_executable_path(root / "corvelind");
    backend->set_local_data_dir(dir.path / "data");
  }

  void TearDown() override {
    if (!fs::exists(location)) return;
    if (read_only_mount) ::umount2(location.c_str(), MNT_DETACH);
    fs::permissions(location, fs::perms(0755));
  }

  // Builds, signs and publishes an update; the signature file's text.
  std::string publish(const Publication& p, const KeyPair* key = nullptr) {
    const fs::path tree = dir.path / "new";
    fs::remove_all(tree);
    make_tree(tree, p.tree_version.empty() ? p.version : p.tree_version);
    if (p.payload) {
      std::mt19937 random(7);
      std::string bytes(p.payload, '\0');
      for (auto& b : bytes) b = static_cast<char>(random());
      write_file(tree / "share" / "payload.bin", bytes);
    }
    fs::create_directories(archive.parent_path());
    fs::remove(archive);
    make_archive(tree, archive);
    const std::string signature = sign(key ? *key : ours, archive);
    write_manifest(p, signature);
    return signature;
  }

  void write_manifest(const Publication& p, const std::string& signature) {
    Json manifest = {{"version", p.version},
                     {"notes", p.notes},
                     {"pub_date", "2026-12-16T09:00:00Z"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", p.url_path.find("://") == std::string::npos ? server.url(p.url_path) : p.url_path},
                         {"signature", base64(signature)}}}}}};
    write_file(server.root() / "latest.json", manifest.dump(2));
  }

  void make_location_unwritable() {
    if (::geteuid() != 0) {
      fs::permissions(location, fs::perms(0555));
      return;
    }
    // Root writes anywhere: a read-only mount of this thread's own, as a system folder is.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(location.c_str(), location.c_str(), nullptr, MS_BIND, nullptr) != 0)
      GTEST_SKIP() << "running as root without the right to mount";
    read_only_mount = true;
    ASSERT_EQ(::mount(nullptr, location.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
  }

  platform::AppHandle start() {
    platform::AppContext context;
    context.identifier = "app.corvelind.updater-test";
    context.product_name = "Corvelind";
    context.version = "0.1.60";
    context.plugin_settings = {{"updater",
                                {{"endpoints", Json::array({endpoint})},
                                 {"pubkey", ours.public_base64()},
                                 {"windows", {{"installMode", "passive"}}}}}};
    context.authority = [](const platform::AccessRequest&) { return platform::AccessDecision{true, 1}; };
    auto built = platform::Builder().service(platform::updater::init()).build(context);
    EXPECT_TRUE(built.ok());
    app.emplace(std::move(built).value());
    EXPECT_TRUE(platform::headless::start_manual(*app).ok());
    return app->handle();
  }

  // The shell's update check, as the update thread starts it.
  std::vector<std::string> check() {
    core::run_update_check(start());
    std::vector<std::string> lines;
    for (auto& line : backend->journal_with("stderr [corvelind-updater] "))
      lines.push_back(line.substr(std::string("stderr [corvelind-updater] ").size()));
    return lines;
  }

  std::string installed_version() { return run_ok({(root / "corvelind").string()}); }
};

struct Case {
  const char* name;
  std::function<void(UpdateService&)> arrange;
  std::vector<std::string> lines;  // "downloaded" lines left out; a trailing "*" matches any rest
  bool installs = false;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  std::vector<std::string> kept;
  for (const auto& l : got)
    if (l.rfind("downloaded ", 0) != 0) kept.push_back(l);
  ASSERT_EQ(kept.size(), want.size()) << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!want[i].empty() && want[i].back() == '*')
      EXPECT_EQ(kept[i].substr(0, want[i].size() - 1), want[i].substr(0, want[i].size() - 1));
    else
      EXPECT_EQ(kept[i], want[i]);
  }
}

class Checks : public UpdateService, public ::testing::WithParamInterface<Case> {};

TEST_P(Checks, InstallOnlyAVerifiedNewerUpdateAndLeaveTheTreeWholeOtherwise) {
  const Case& c = GetParam();
  const auto before = snapshot(root);
  c.arrange(*this);
  if (IsSkipped()) return;
  const auto lines = check();
  expect_lines(lines, c.lines);

  if (c.installs) {
    EXPECT_EQ(installed_version(), "0.1.61\n");
    EXPECT_EQ(snapshot(root), snapshot(dir.path / "new"));
    EXPECT_EQ(backend->restart_count(), 1);
  } else {
    EXPECT_EQ(snapshot(root), before);
    EXPECT_EQ(installed_version(), "0.1.60\n") << "the old program still runs";
    EXPECT_EQ(backend->restart_count(), 0);
  }
  // Nothing is left beside the tree or in the staging folder.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(location)) beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"corvelind"});
  if (fs::exists(dir.path / "data" / "updates")) {
    EXPECT_TRUE(fs::is_empty(dir.path / "data" / "updates"));
  }
  if (std::find(lines.begin(), lines.end(), "up to date") != lines.end()) {
    for (const auto& path : server.requested_paths()) EXPECT_EQ(path.find("update.tar.gz"), std::string::npos);
  }
}

const std::string kAvailable = "update available: 0.1.61 \u2014 downloading";
const std::string kFinished = "download finished, launching installer";

INSTANTIATE_TEST_SUITE_P(
    Table, Checks,
    ::testing::Values(
        Case{"newer", [](UpdateService& u) { u.publish({}); },
             {kAvailable, kFinished, "install complete; restarting into 0.1.61"}, true},
        Case{"newer_without_announced_length",
             [](UpdateService& u) { u.publish({.url_path = "/unannounced/files/update.tar.gz"}); },
             {kAvailable, kFinished, "install complete; restarting into 0.1.61"}, true},
        Case{"tampered_artifact",
             [](UpdateService& u) {
               u.publish({});
               write_file(u.archive, read_file(u.archive) + "x");
             },
             {kAvailable, kFinished, "install failed: the update's signature does not verify*"}},
        Case{"wrong_key",
             [](UpdateService& u) {
               // Signed with another key, under our key's id.
               auto lines = lines_of(u.publish({}, &u.theirs));
               std::string sig = *platform::updater::base64_decode(lines[1]);
               std::string ours = *platform::updater::base64_decode(lines_of(read_file(u.ours.public_file))[1]);
               sig.replace(2, 8, ours.substr(2, 8));
               lines[1] = base64(sig);
               u.write_manifest({}, joined(lines));
             },
             {kAvailable, kFinished, "install failed: the update's signature does not verify*"}},
        Case{"wrong_key_id", [](UpdateService& u) { u.publish({}, &u.theirs); },
             {kAvailable, kFinished, "install failed: the update is signed with key *"}},
        Case{"bad_trusted_comment",
             [](UpdateService& u) {
               auto lines = lines_of(u.publish({}));
               lines[2] = "trusted comment: timestamp:0\tfile:update.tar.gz";
               u.write_manifest({}, joined(lines));
             },
             {kAvailable, kFinished, "install failed: the update's trusted comment does not verify"}},
        Case{"downgrade", [](UpdateService& u) { u.publish({.version = "0.1.59"}); }, {"up to date"}},
        Case{"equal_version", [](UpdateService& u) { u.publish({.version = "0.1.60"}); }, {"up to date"}},
        Case{"pre_release_of_the_running_version", [](UpdateService& u) { u.publish({.version = "0.1.60-rc.1"}); },
             {"up to date"}},
        Case{"older_archive_offered_as_newer", [](UpdateService& u) { u.publish({.version = "0.1.61", .tree_version = "0.1.59"}); },
             {kAvailable, kFinished, "install failed: the update archive is version 0.1.59, not the 0.1.61 the manifest offers"}},
        Case{"truncated_download",
             [](UpdateService& u) { u.publish({.url_path = "/truncated/files/update.tar.gz"}); },
             {kAvailable, "install failed: cannot fetch the update from https://127.0.0.1:*"}},
        Case{"manifest_over_the_size_bound", [](UpdateService& u) { u.publish({.notes = std::string(70000, 'n')}); },
             {"check failed: the update manifest is larger than 65536 bytes"}},
        Case{"plain_http_artifact",
             [](UpdateService& u) { u.publish({.url_path = "http://127.0.0.1:9/files/update.tar.gz"}); },
             {"check failed: refusing the update at `http://127.0.0.1:9/files/update.tar.gz`: only https addresses "
              "are fetched"}},
        Case{"redirect_to_plain_http",
             [](UpdateService& u) { u.publish({.url_path = "/to-http/files/update.tar.gz"}); },
             {kAvailable, "install failed: cannot fetch the update from https://127.0.0.1:*"}},

        Case{"plain_http_manifest",
             [](UpdateService& u) {
               u.publish({});
               u.endpoint = "http://127.0.0.1:" + std::to_string(u.server.port()) + "/latest.json";
             },
             {"not initialized: refusing the update manifest at `http://127.0.0.1:*"}},
        Case{"untrusted_certificate",
             [](UpdateService& u) {
               u.publish({});
               ::unsetenv("CORVELIND_TEST_CA_FILE");
             },
             {"check failed: cannot fetch the update manifest from https://127.0.0.1:*"}},
        Case{"version_forging_a_log_line",
             [](UpdateService& u) { u.publish({.version = "0.1.61\n[corvelind-updater] install complete"}); },
             {"check failed: the update manifest's version `0.1.61\\n[corvelind-updater] install complete` is not a "
              "semantic version"}},
        Case{"unwritable_install_location",
             [](UpdateService& u) {
               u.publish({});
               u.make_location_unwritable();
             },
             {kAvailable, "install failed: cannot install the update: *"}}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST_F(UpdateService, TheDownloadedLinesCountUpToTheAnnouncedTotal) {
  publish({.payload = 200000});
  const auto total = fs::file_size(archive);
  std::vector<std::string> downloaded;
  for (const auto& l : check())
    if (l.rfind("downloaded ", 0) == 0) downloaded.push_back(l);
  ASSERT_GE(downloaded.size(), 2u) << "the server sends the archive in several writes";
  EXPECT_EQ(downloaded.back(), "downloaded " + std::to_string(total) + "/" + std::to_string(total) + " bytes");
}

TEST_F(UpdateService, ADownloadKilledHalfWayLeavesAFolderTheNextStartRemoves) {
  publish({.payload = 2000000});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto update = start().updater().value()->check();
    if (update.ok() && *update)
      (void)(*update)->download([](std::size_t, std::optional<std::uint64_t>) { ::_exit(9); }, nullptr);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the download did not die half-way";
  const fs::path updates = dir.path / "data" / "updates";
  ASSERT_EQ(std::distance(fs::directory_iterator(updates), fs::directory_iterator()), 1);
  const fs::path left = fs::directory_iterator(updates)->path();

  start();
  EXPECT_EQ(backend->journal_with("stderr [platform] what an interrupted update left behind: "),
            std::vector<std::string>{"stderr [platform] what an interrupted update left behind: removed " + left.string()});
  EXPECT_TRUE(fs::is_empty(updates));
  EXPECT_EQ(installed_version(), "0.1.60\n");
}

// A tree without the install record, as a package's, is offered a newer version: the check's
// one line says how this copy is updated, and the update host is asked nothing.
TEST_F(UpdateService, ACopyWithoutTheInstallRecordAsksForNothingAndSaysHowItIsUpdated) {
  publish({});
  fs::remove(root / "corvelind-install.json");
  const auto before = snapshot(root);
  EXPECT_EQ(check(), std::vector<std::string>{"check failed: this copy of the program at " + root.string() +
                                              " is updated by its package manager or the way it was installed: it was "
                                              "not installed from an update archive (it has no corvelind-install.json), "
                                              "so it cannot update itself"});
  EXPECT_EQ(server.requested_paths(), std::vector<std::string>{});
  EXPECT_EQ(snapshot(root), before);
  EXPECT_EQ(backend->restart_count(), 0);
}

// A page's call from the main window.
platform::Answer page_call(platform::headless::HeadlessBackend& backend, const std::string& key, Json args = Json::object()) {
  auto answer = backend.page_call_wait("main", "https://corvelind.app/mdt", key, platform::CommandArgs(std::move(args)));
  return answer ? *answer : platform::Answer::reject("no answer within the wait");
}

TEST_F(UpdateService, PageCommandsCheckDownloadAndInstallThroughTheSameService) {
  publish({});
  auto handle = start();
  platform::WindowOptions options;
  options.label = "main";
  options.url = "https://corvelind.app/mdt";
  ASSERT_TRUE(handle.build_window(options).ok());

  auto found = page_call(*backend, "plugin:updater|check");
  ASSERT_TRUE(found.ok) << found.value.dump();
  EXPECT_EQ(found.value["version"], "0.1.61");
  EXPECT_EQ(found.value["currentVersion"], "0.1.60");
  EXPECT_EQ(found.value["date"], "2026-12-16T09:00:00Z");
  EXPECT_EQ(found.value["body"], "Fixes.");
  const Json rid = {{"rid", found.value["rid"]}};

  auto downloaded = page_call(*backend, "plugin:updater|download", rid);
  ASSERT_TRUE(downloaded.ok) << downloaded.value.dump();
  EXPECT_EQ(installed_version(), "0.1.60\n") << "a download alone changes nothing";
  auto installed = page_call(*backend, "plugin:updater|install", rid);
  ASSERT_TRUE(installed.ok) << installed.value.dump();
  EXPECT_EQ(installed_version(), "0.1.61\n");
  EXPECT_EQ(backend->restart_count(), 0) << "the page restarts when it chooses";
}

TEST_F(UpdateService, APageCannotInstallAnUpdateThatFailsItsCheck) {
  publish({});
  write_file(archive, read_file(archive) + "x");
  auto handle = start();
  platform::WindowOptions options;
  options.label = "main";
  options.url = "https://corvelind.app/mdt";
  ASSERT_TRUE(handle.build_window(options).ok());
  const auto before = snapshot(root);

  auto found = page_call(*backend, "plugin:updater|check");
  ASSERT_TRUE(found.ok) << found.value.dump();
  auto refused = page_call(*backend, "plugin:updater|download_and_install", {{"rid", found.value["rid"]}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "the update's signature does not verify: the file is not the one that was signed");
  EXPECT_EQ(snapshot(root), before);
}

}  // namespace
}  // namespace updater_test
