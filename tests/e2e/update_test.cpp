// The shell itself takes a signed newer update from a loopback HTTPS server, swaps its
// install tree and restarts into the new program; it first removes what an earlier,
// interrupted update left, and installs with modes of its own whatever its umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/build_settings.h"
#include "e2e_support.h"
#include "shell_fixture.h"
#include "platform/updater/update_site.h"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

struct ShellUpdate : e2e::ShellOnItsOwnDisplay {
  ShellUpdate() : ShellOnItsOwnDisplay(1280, 800) {}
};

TEST_F(ShellUpdate, ANewerSignedUpdateIsInstalledAndTheShellRestartsIntoIt) {
  if (!CORVELIND_TEST_HOOKS_BUILT) GTEST_SKIP() << "built without CORVELIND_TEST_HOOKS: the test server is not trusted";
  updater_test::HttpsServer server{dir.path / "server"};
  updater_test::KeyPair key{dir.path, "release"};

  // The installed shell: this build's program in a tree of version 0.1.60.
  const fs::path root = dir.path / "opt" / "corvelind";
  fs::create_directories(root);
  fs::copy_file(CORVELIND_BINARY_PATH, root / "corvelind");
  fs::copy(fs::path(CORVELIND_BINARY_PATH).parent_path() / "web-extensions", root / "web-extensions",
           fs::copy_options::recursive);
  updater_test::write_file(root / "corvelind-install.json", "{\"version\": \"0.1.60\"}\n");

  // The update: a program that says it runs, and with which arguments.
  const fs::path marker = dir.path / "restarted.txt";
  const fs::path tree = dir.path / "new";
  updater_test::make_tree(tree, "0.1.61");
  updater_test::write_file(tree / "corvelind", "#!/bin/sh\nprintf '%s\\n' 0.1.61 \"$@\" > '" + marker.string() + "'\n",
                           fs::perms(0755));
  const fs::path archive = server.root() / "corvelind-0.1.61.tar.gz";
  updater_test::make_archive(tree, archive);
  const std::string signature = updater_test::sign(key, archive);
  e2e::Json manifest = {{"version", "0.1.61"},
                        {"platforms",
                         {{"linux-x86_64",
                           {{"url", server.url("/corvelind-0.1.61.tar.gz")}, {"signature", updater_test::base64(signature)}}}}}};
  updater_test::write_file(server.root() / "latest.json", manifest.dump());

  // What a killed download and a killed install left.
  const fs::path staged = dir.path / "opt" / ".corvelind.update-Ab12Cd";
  updater_test::make_tree(staged, "0.1.61");
  const fs::path download = dir.path / "data" / config::build::kBundleIdentifier / "updates" / "download-Qw3Er5";
  updater_test::write_file(download / "update.tar.gz", "half an archive", fs::perms(0600));

  (void)shell_environment();  // its folders made under the test's own umask
  const mode_t umask_before = ::umask(0);  // the child's, as a careless session would give it
  auto& shell = launch({.args = {"--keep-me"},
                        .env = {{"CORVELIND_TEST_CA_FILE", server.ca_file().string()},
                                {"CORVELIND_TEST_UPDATER_ENDPOINT", server.url("/latest.json")},
                                {"CORVELIND_TEST_UPDATER_PUBKEY", key.public_base64()}},
                        .program = (root / "corvelind").string()});
  ::umask(umask_before);
  // The check starts 45 s after the setup step.
  ASSERT_TRUE(e2e::eventually([&] { return fs::exists(marker); })) << log();
  EXPECT_EQ(shell.wait(e2e::kBound), 0);

  EXPECT_EQ(e2e::read_file(marker), "0.1.61\n--keep-me\n") << "the new program, with the same arguments";
  const std::string said = log();
  for (const char* line : {"[corvelind-updater] update available: 0.1.61 \u2014 downloading\n",
                           "[corvelind-updater] download finished, launching installer\n",
                           "[corvelind-updater] install complete; restarting into 0.1.61\n"})
    EXPECT_NE(said.find(line), std::string::npos) << line << said;
  const std::string removed = "[platform] what an interrupted update left behind: removed ";
  EXPECT_NE(said.find(removed), std::string::npos) << said;
  EXPECT_NE(said.find(staged.string()), std::string::npos) << said;
  EXPECT_NE(said.find(download.string()), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(download));
  EXPECT_EQ(updater_test::snapshot(root), updater_test::snapshot(tree));
  // Nobody else may change the installed program.
  for (const auto& [path, mode] : std::vector<std::pair<fs::path, unsigned>>{{root, 0755},
                                                                             {root / "corvelind", 0755},
                                                                             {root / "corvelind-install.json", 0644},
                                                                             {root / "share", 0755},
                                                                             {root / "share" / "notes.txt", 0644}}) {
    struct stat st{};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
  }
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(dir.path / "opt")) beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"corvelind"}) << "the old tree is gone";
}

}  // namespace
