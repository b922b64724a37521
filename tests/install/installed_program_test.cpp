// The installed program on its own: the stage copied elsewhere, started by name through PATH
// as the desktop entry starts it, in a private mount namespace where empty folders lie over
// the source and the build trees. It shows the site page, answers a page's calls through its
// web extension, reads a resource from the installed tree and opens a HUD and an overlay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "install_support.h"
#include "shell_fixture.h"
#include "platform/updater/update_site.h"

using e2e::Json;

namespace {

namespace fs = std::filesystem;

// Root may give a process a mount namespace of its own; then the trees can be hidden from it.
bool can_hide_folders() {
  return ::geteuid() == 0 && std::system("unshare --mount --propagation private /bin/true >/dev/null 2>&1") == 0;
}

struct InstalledShell : e2e::ShellOnItsOwnDisplay {
  InstalledShell() : ShellOnItsOwnDisplay(1280, 800) {}

  const fs::path moved = dir.path / "elsewhere";
  std::map<std::string, std::string> extra_env;  // a test's own, set before SetUp

  void SetUp() override {
    if (!e2e::have_display()) GTEST_SKIP() << "no DISPLAY";
    if (!can_hide_folders())
      GTEST_SKIP() << "the source and build trees cannot be hidden: this needs root and `unshare --mount`";
    ASSERT_FALSE(display.empty()) << "no X server of its own could be started";
    ::setenv("DISPLAY", display.c_str(), 1);
    fs::copy(install_test::kStage, moved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    site.substitute("%NAVIGATE%", "steps");
    auto env = extra_env;
    env["PATH"] = (moved / install_test::bin_dir()).string() + ":/usr/bin:/bin";
    env["CORVELIND_RESOURCE_DIR"] = "";  // the developer's override, if the test run has one
    // The build tree first: when it lies inside the source tree, the source's mount hides it too.
    const std::string script =
        "for tree in \"$1\" \"$2\"; do mount -t tmpfs -o size=64k,mode=0755 hidden \"$tree\" || exit 97; done\n"
        "cd / && exec corvelind";
    launch({.args = {"--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                     fs::canonical(CORVELIND_BUILD_DIR).string(), fs::canonical(CORVELIND_SOURCE_DIR).string()},
            .env = env,
            .program = "/usr/bin/unshare"});
    ASSERT_GT(shell->pid(), 0) << "unshare did not start";
    main_report = site.wait_for_report("main");
    ASSERT_TRUE(main_report) << log();
  }

  void TearDown() override {
    if (shell) close_shell();
  }

  // The mount points the shell's process sees, from the kernel's account of it.
  std::string mounts() { return e2e::read_file("/proc/" + std::to_string(shell->pid()) + "/mountinfo"); }

  std::optional<Json> main_report;
};

TEST_F(InstalledShell, RunsFromAMovedStageWithTheSourceAndBuildTreesOutOfReach) {
  // The process that answers is the installed program, and the trees are hidden from it.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(shell->pid()) + "/exe"),
            moved / install_test::program_dir() / "corvelind");
  for (const char* tree : {CORVELIND_SOURCE_DIR, CORVELIND_BUILD_DIR})
    EXPECT_NE(mounts().find(" " + fs::canonical(tree).string() + " "), std::string::npos) << tree << "\n" << mounts();

  // The site page loaded, and its call went through the web extension to the shell.
  EXPECT_EQ((*main_report)["channel"], (Json{{"ok", true}, {"value", "production"}}));

  // The resource folder is the installed one, and a page reads an icon from it.
  EXPECT_EQ(step("folder", "plugin:path|resolve_directory", {{"directory", "resource"}}),
            (Json{{"ok", true}, {"value", (moved / install_test::data_dir() / "corvelind").string()}}));
  const Json image = step("icon", "plugin:image|from_path", {{"path", "icons/32x32.png"}});
  ASSERT_EQ(image.value("ok", false), true) << image << "\n" << log();
  EXPECT_EQ(step("size", "plugin:image|size", {{"rid", image["value"]}}),
            (Json{{"ok", true}, {"value", {{"width", 32}, {"height", 32}}}}));

  // A HUD and an overlay open and load their pages.
  EXPECT_EQ(step("hud", "ensure_location_hud_overlay"), (Json{{"ok", true}, {"value", true}}));
  EXPECT_EQ(step("radio", "toggle_radio_overlay"), (Json{{"ok", true}, {"value", true}}));
  for (const char* page : {"location-hud", "radio-overlay"})
    EXPECT_TRUE(site.wait_for_report([&](const Json& r) { return r.value("page", "") == page; }))
        << page << " did not load\n" << log();
}

// A tree the package manager owns holds no install record: offered a newer version, the
// shell's own check (45 s after start) says that this copy is updated by its package manager,
// asks the update host nothing and leaves every file as it was.
struct InstalledShellOfferedAnUpdate : InstalledShell {
  updater_test::HttpsServer server{dir.path / "server"};
  updater_test::KeyPair key{dir.path, "release"};
  const std::string archive = "/corvelind-9.9.9-linux-x86_64.tar.gz";

  InstalledShellOfferedAnUpdate() {
    updater_test::write_file(server.root() / archive.substr(1), "an archive the shell must not ask for");
    const Json manifest = {
        {"version", "9.9.9"},
        {"platforms",
         {{"linux-x86_64", {{"url", server.url(archive)}, {"signature", updater_test::base64("not read")}}}}}};
    updater_test::write_file(server.root() / "latest.json", manifest.dump());
    extra_env = {{"CORVELIND_TEST_CA_FILE", server.ca_file().string()},
                 {"CORVELIND_TEST_UPDATER_ENDPOINT", server.url("/latest.json")},
                 {"CORVELIND_TEST_UPDATER_PUBKEY", key.public_base64()}};
  }

  void SetUp() override {
    if (!CORVELIND_TEST_HOOKS_BUILT) GTEST_SKIP() << "built without CORVELIND_TEST_HOOKS: the test server is not trusted";
    InstalledShell::SetUp();
  }
};

TEST_F(InstalledShellOfferedAnUpdate, SaysItIsUpdatedByItsPackageManagerAndFetchesNothing) {
  const auto before = updater_test::snapshot(moved);
  const std::string tag = "[corvelind-updater] ";
  e2e::eventually([&] { return log().find(tag) != std::string::npos; });
  std::vector<std::string> lines;
  std::istringstream said(log());
  for (std::string line; std::getline(said, line);)
    if (line.rfind(tag, 0) == 0) lines.push_back(line);
  EXPECT_EQ(lines, std::vector<std::string>{tag + "check failed: this copy of the program at " +
                                            (moved / install_test::program_dir()).string() +
                                            " is updated by its package manager or the way it was installed: it was "
                                            "not installed from an update archive (it has no corvelind-install.json), "
                                            "so it cannot update itself"})
      << log();

  EXPECT_EQ(server.requested_paths(), std::vector<std::string>{}) << "the update host was asked";
  EXPECT_EQ(updater_test::snapshot(moved), before);
  for (const auto& e : fs::directory_iterator(moved / install_test::program_dir().parent_path()))
    EXPECT_EQ(e.path().filename(), "corvelind") << "nothing was unpacked beside the tree";
}

}  // namespace
