// A process killed during an update leaves its download or its unpacked tree behind; the
// next start of the update service removes those and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/app.h"
#include "platform/headless/headless.h"
#include "platform/updater/install.h"
#include "update_site.h"

namespace updater_test {
namespace {

constexpr const char* kLinePrefix = "stderr [platform] what an interrupted update left behind: ";

struct Leftovers : ::testing::Test {
  TempDir dir;
  fs::path location = dir.path / "opt";
  fs::path root = location / "corvelind";
  fs::path updates = dir.path / "data" / "updates";
  fs::path outside = dir.path / "outside";

  void SetUp() override {
    make_tree(root, "0.1.60");
    fs::create_directories(updates);
    fs::permissions(updates, fs::perms(0700));
    write_file(outside / "keep.txt", "not the service's");
  }

  // The lines the update service's start prints about leftovers.
  std::vector<std::string> start_service(const fs::path& executable) {
    auto backend = platform::headless::install();
    backend->use_platform_update_service();
    backend->set_executable_path(executable);
    backend->set_local_data_dir(dir.path / "data");
    platform::AppContext context;
    context.identifier = "app.corvelind.leftovers-test";
    context.version = "0.1.60";
    auto built = platform::Builder().service(platform::updater::init()).build(context);
    EXPECT_TRUE(built.ok());
    std::vector<std::string> lines;
    for (const auto& line : backend->journal_with(kLinePrefix)) lines.push_back(line.substr(std::string(kLinePrefix).size()));
    return lines;
  }
  std::vector<std::string> start_service() { return start_service(root / "corvelind"); }

  std::string installed_version() { return run_ok({(root / "corvelind").string()}); }

  // Names in the folder, sorted.
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Runs `step` in a child process that ends in it, as a killed process would.
  static void in_a_killed_process(const std::function<void()>& step) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      step();
      ::_exit(3);  // the step should not have come back
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the child did not die in its step";
  }
};

void make_folder(const fs::path& folder) {
  fs::create_directories(folder);
  write_file(folder / "a" / "b" / "file.txt", "left");
}

TEST_F(Leftovers, OnlyFoldersOfTheServicesOwnNamingAndOfThisUserAreRemoved) {
  // Leftovers: an unpacked tree, an old tree moved aside, a download; one with a folder
  // its owner cannot write, and one holding a link out of it.
  const fs::path staged = location / ".corvelind.update-Ab12Cd";
  make_tree(staged, "0.1.61");
  make_folder(staged / "share" / "deep");
  fs::create_symlink(outside / "keep.txt", staged / "share" / "link");
  fs::create_symlink(outside, staged / "share" / "folder-link");
  fs::permissions(staged / "share" / "deep" / "a", fs::perms(0500));
  const fs::path aside = location / ".corvelind.update-Zz9Yy8.old";
  make_tree(aside, "0.1.59");
  const fs::path download = updates / "download-Qw3Er5";
  write_file(download / "update.tar.gz", "half an archive", fs::perms(0600));

  // Look-alikes that stay: a link and a file of a leftover's name, other names, other places.
  fs::create_symlink(outside, location / ".corvelind.update-Lnk123");
  write_file(location / ".corvelind.update-File12", "a file");
  const std::vector<fs::path> others = {
      location / ".corvelind.update-toolong7", location / ".corvelind.update-short",
      location / "corvelind.update-Ab12Cd",    location / ".other.update-Ab12Cd",
      location / ".corvelind.update-Ab12Cd.bak", location / ".corvelind.update-Ab_2Cd",
      location / "download-Ab12Cd",            updates / "download-Ab12C",
      updates / ".corvelind.update-Ab12Cd",    updates / "download-Ab12Cd.old",
  };
  for (const auto& other : others) make_folder(other);
  if (::geteuid() == 0) {
    // Another user's folder of a leftover's name.
    make_folder(location / ".corvelind.update-Other1");
    ASSERT_EQ(::chown((location / ".corvelind.update-Other1").c_str(), 65534, 65534), 0);
  }
  const auto location_before = names_in(location);
  const auto outside_before = snapshot(outside);

  const auto lines = start_service();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].find("could not"), std::string::npos) << lines[0];
  for (const auto& removed : {staged, aside, download})
    EXPECT_NE(lines[0].find(removed.string()), std::string::npos) << removed << " in " << lines[0];

  for (const auto& removed : {staged, aside, download}) EXPECT_FALSE(fs::exists(fs::symlink_status(removed))) << removed;
  std::vector<std::string> want = location_before;
  std::erase(want, staged.filename().string());
  std::erase(want, aside.filename().string());
  EXPECT_EQ(names_in(location), want);
  for (const auto& other : others) EXPECT_EQ(read_file(other / "a" / "b" / "file.txt"), "left") << other;
  EXPECT_TRUE(fs::is_symlink(location / ".corvelind.update-Lnk123"));
  EXPECT_EQ(snapshot(outside), outside_before) << "nothing is followed out of a leftover";
  EXPECT_EQ(installed_version(), "0.1.60\n");

  EXPECT_TRUE(start_service().empty()) << "the next start finds nothing to say";
}

TEST_F(Leftovers, AnInstallKilledAtItsSwapLeavesATreeTheNextStartRemoves) {
  make_tree(dir.path / "new", "0.1.61");
  make_archive(dir.path / "new", dir.path / "update.tar.gz");
  const auto before = names_in(location);
  in_a_killed_process([&] {
    platform::updater::Renames dying{[](const fs::path&, const fs::path&) -> int { ::_exit(9); },
                                     [](const fs::path&, const fs::path&) -> int { ::_exit(9); }};
    (void)platform::updater::install_archive(dir.path / "update.tar.gz", root, "0.1.61", dying);
  });
  ASSERT_EQ(names_in(location).size(), before.size() + 1) << "the unpacked tree is left beside the old one";

  const auto lines = start_service();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("removed " + location.string() + "/.corvelind.update-", 0), 0u) << lines[0];
  EXPECT_EQ(names_in(location), before);
  EXPECT_EQ(installed_version(), "0.1.60\n");
}

TEST_F(Leftovers, AProgramOutsideAnInstallTreeStillRemovesItsDownloads) {
  write_file(dir.path / "bin" / "corvelind", "#!/bin/sh\n", fs::perms(0755));
  make_folder(dir.path / "bin" / ".bin.update-Ab12Cd");
  make_folder(updates / "download-Qw3Er5");
  const auto lines = start_service(dir.path / "bin" / "corvelind");
  EXPECT_EQ(lines, std::vector<std::string>{"removed " + (updates / "download-Qw3Er5").string()});
  EXPECT_TRUE(fs::exists(dir.path / "bin" / ".bin.update-Ab12Cd"));
}

TEST_F(Leftovers, WhatAnotherUserOwnsInsideALeftoverStaysAndTheLineSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const fs::path staged = location / ".corvelind.update-Ab12Cd";
  make_folder(staged);
  ASSERT_EQ(::chown((staged / "a" / "b" / "file.txt").c_str(), 65534, 65534), 0);
  const auto lines = start_service();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "could not remove " + staged.string() + ": Operation not permitted");
  EXPECT_EQ(read_file(staged / "a" / "b" / "file.txt"), "left");
}

}  // namespace
}  // namespace updater_test
