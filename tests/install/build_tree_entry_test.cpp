// The desktop entry that scripts/install-desktop.sh writes for this build's program, started
// as the desktop starts it: from its Exec line, with no resource folder of the developer's in
// the environment. A program in a build folder has no resource folder of its own, so the
// entry must give it the source tree.
#include <gtest/gtest.h>

#include <sstream>

#include "shell_fixture.h"

using e2e::Json;

namespace {

namespace fs = std::filesystem;

struct BuildTreeEntry : e2e::ShellOnItsOwnDisplay {
  BuildTreeEntry() : ShellOnItsOwnDisplay(1280, 800) {}

  // Installs the entry under this test's own data folder and answers its Exec line.
  std::string install_entry() {
    e2e::Child script({"/bin/bash", CORVELIND_SOURCE_DIR "/scripts/install-desktop.sh", CORVELIND_BINARY_PATH},
                      shell_environment(), dir.path / "install.log");
    EXPECT_EQ(script.wait(e2e::kBound), 0) << log(script);
    std::istringstream lines(e2e::read_file(dir.path / "data" / "applications" / "corvelind.desktop"));
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("Exec=")) return line.substr(5);
    ADD_FAILURE() << "the entry has no Exec line; install-desktop said:\n" << e2e::read_file(dir.path / "install.log");
    return "";
  }
};

TEST_F(BuildTreeEntry, StartsTheProgramWithTheSourceTreeAsItsResourceFolder) {
  // Started with no link: the shell ignores an argument that is none.
  const auto words = e2e::desktop_exec_words(install_entry(), "");
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(fs::path(words[words.size() - 2]), fs::path(CORVELIND_BINARY_PATH));

  site.substitute("%NAVIGATE%", "steps");
  // The developer's override of the test run, if any, is not the entry's.
  launch({.args = {words.begin() + 1, words.end()}, .env = {{"CORVELIND_RESOURCE_DIR", ""}}, .program = words[0]});
  ASSERT_TRUE(site.wait_for_report("main")) << log();

  const Json folder = step("folder", "plugin:path|resolve_directory", {{"directory", "resource"}});
  ASSERT_EQ(folder.value("ok", false), true) << folder;
  EXPECT_EQ(fs::weakly_canonical(folder["value"].get<std::string>()), fs::canonical(CORVELIND_SOURCE_DIR));
  const Json image = step("icon", "plugin:image|from_path", {{"path", "icons/32x32.png"}});
  EXPECT_EQ(image.value("ok", false), true) << image << "\n" << log();

  close_shell();
}

}  // namespace
