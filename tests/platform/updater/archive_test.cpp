// Archives that must not unpack: every entry stays inside the tree, and only files and
// folders are made, with modes of their own. The swap that puts the new tree in place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "platform/updater/install.h"
#include "update_site.h"

namespace updater_test {
namespace {

// Writes an archive whose entries a Python snippet adds to `tar` (a tarfile opened for writing).
void craft(const fs::path& archive, const std::string& mode, const std::string& entries) {
  const std::string script = "import io, sys, tarfile\n"
                             "tar = tarfile.open(sys.argv[1], '" + mode + "', format=tarfile.USTAR_FORMAT)\n"
                             "def add(name, data=b'x', type=tarfile.REGTYPE, link='', mode=0o755):\n"
                             "    info = tarfile.TarInfo(name)\n"
                             "    if type != tarfile.REGTYPE: data = b''\n"
                             "    info.type, info.linkname, info.size, info.mode = type, link, len(data), mode\n"
                             "    tar.addfile(info, io.BytesIO(data) if type == tarfile.REGTYPE else None)\n" +
                             entries + "tar.close()\n";
  run_ok({"python3", "-c", script, archive.string()});
}

struct Bad {
  const char* name;
  std::string mode;
  std::string entries;
  std::string error;
};

TEST(Archive, EntriesOutsideTheTreeAndAnythingButFilesAndFoldersAreRefused) {
  const std::vector<Bad> cases = {
      {"parent", "w:gz", "add('corvelind')\nadd('../escaped')\n", "the update archive names `../escaped`, outside the install tree"},
      {"deep_parent", "w:gz", "add('share/../../escaped')\n", "the update archive names `share/../../escaped`, outside the install tree"},
      {"absolute", "w:gz", "add('/tmp/escaped')\n", "the update archive names `/tmp/escaped`, outside the install tree"},
      {"symlink", "w:gz", "add('link', type=tarfile.SYMTYPE, link='/etc')\n",
       "the update archive holds `link`, which is neither a file nor a folder"},
      {"hard_link", "w:gz", "add('corvelind')\nadd('link', type=tarfile.LNKTYPE, link='corvelind')\n",
       "the update archive holds `link`, which is neither a file nor a folder"},
      {"device", "w:gz", "add('null', type=tarfile.CHRTYPE)\n",
       "the update archive holds `null`, which is neither a file nor a folder"},
      {"twice", "w:gz", "add('corvelind')\nadd('corvelind')\n", "the update archive holds corvelind twice"},
      {"not_compressed", "w", "add('corvelind')\n", "the update archive is not gzip-compressed"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path archive = dir.path / "update.tar.gz";
    craft(archive, c.mode, c.entries);
    fs::create_directories(dir.path / "tree");
    auto status = platform::updater::unpack_archive(archive, dir.path / "tree");
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error().display(), c.error) << c.name;
    EXPECT_FALSE(fs::exists(dir.path / "escaped")) << c.name;
  }
}

TEST(Archive, ACutShortArchiveIsRefusedAndTheTreeStays) {
  TempDir dir;
  make_tree(dir.path / "new", "0.1.61");
  make_archive(dir.path / "new", dir.path / "whole.tar.gz");
  // The tar stream cut in the middle of its entries, compressed again.
  run_ok({"sh", "-c", "gzip -dc '" + (dir.path / "whole.tar.gz").string() + "' | head -c 1000 | gzip > '" +
                          (dir.path / "cut.tar.gz").string() + "'"});
  make_tree(dir.path / "opt" / "corvelind", "0.1.60");
  const auto before = snapshot(dir.path / "opt");
  auto status = platform::updater::install_archive(dir.path / "cut.tar.gz", dir.path / "opt" / "corvelind", "0.1.61");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().display().rfind("the update archive ", 0), 0u) << status.error().display();
  EXPECT_EQ(snapshot(dir.path / "opt"), before);
}

TEST(Archive, ATreeWithoutTheProgramIsRefused) {
  TempDir dir;
  write_file(dir.path / "new" / "corvelind-install.json", "{\"version\": \"0.1.61\"}");
  make_archive(dir.path / "new", dir.path / "update.tar.gz");
  make_tree(dir.path / "opt" / "corvelind", "0.1.60");
  const auto before = snapshot(dir.path / "opt");
  auto status = platform::updater::install_archive(dir.path / "update.tar.gz", dir.path / "opt" / "corvelind", "0.1.61");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().display(), "the update archive holds no program `corvelind`");
  EXPECT_EQ(snapshot(dir.path / "opt"), before);
}

TEST(Archive, AProgramOutsideAnInstallTreeCannotUpdateItself) {
  TempDir dir;
  write_file(dir.path / "bin" / "corvelind", "#!/bin/sh\n", fs::perms(0755));
  auto root = platform::updater::install_root_of(dir.path / "bin" / "corvelind");
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.error().display(), "this copy of the program at " + (dir.path / "bin").string() +
                                        " is updated by its package manager or the way it was installed: it was not "
                                        "installed from an update archive (it has no corvelind-install.json), so it "
                                        "cannot update itself");
}

// The permission bits of each path below the folder.
std::map<std::string, mode_t> modes_below(const fs::path& dir) {
  std::map<std::string, mode_t> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat st{};
    ::lstat(entry.path().c_str(), &st);
    out[fs::relative(entry.path(), dir).string()] = st.st_mode & 07777;
  }
  return out;
}

struct UmaskScope {
  mode_t saved;
  explicit UmaskScope(mode_t mask) : saved(::umask(mask)) {}
  ~UmaskScope() { ::umask(saved); }
};

TEST(Archive, InstalledModesAreFixedWhateverTheUmaskAndTheArchiveSay) {
  const std::map<std::string, mode_t> want = {
      {"corvelind", 0755},           {"corvelind-install.json", 0644}, {"share", 0755},
      {"share/open", 0755},          {"share/open/notes.txt", 0644},   {"share/tool", 0755},
      {"lib", 0755},                 {"lib/deep", 0755},               {"lib/deep/data.bin", 0644},
  };
  for (const mode_t mask : {mode_t(0), mode_t(002), mode_t(022), mode_t(077)}) {
    TempDir dir;
    const fs::path archive = dir.path / "update.tar.gz";
    // Everything writable by all in the archive; "lib" made only on the way to its file.
    craft(archive, "w:gz",
          "add('corvelind', b'#!/bin/sh\\necho 0.1.61\\n', mode=0o777)\n"
          "add('corvelind-install.json', b'{\"version\": \"0.1.61\"}', mode=0o666)\n"
          "add('share', type=tarfile.DIRTYPE, mode=0o777)\n"
          "add('share/open', type=tarfile.DIRTYPE, mode=0o700)\n"
          "add('share/open/notes.txt', mode=0o4666)\n"
          "add('share/tool', mode=0o2701)\n"
          "add('lib/deep/data.bin', mode=0o600)\n");
    const fs::path root = dir.path / "opt" / "corvelind";
    make_tree(root, "0.1.60");
    UmaskScope scope(mask);
    auto installed = platform::updater::install_archive(archive, root, "0.1.61");
    ASSERT_TRUE(installed.ok()) << installed.error().display();
    EXPECT_EQ(modes_below(root), want) << "umask " << std::oct << mask;
    struct stat st{};
    ASSERT_EQ(::lstat(root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "umask " << std::oct << mask;
  }
}

// Renames that act as the system's, but for the exchange, which the file system lacks, and
// the moves whose turn (1, 2, 3) is in `failing`.
struct FallbackRenames {
  std::vector<int> failing;
  int exchange_errno = EINVAL;
  int moves = 0;
  platform::updater::Renames renames() {
    return {[this](const fs::path&, const fs::path&) {
              errno = exchange_errno;
              return -1;
            },
            [this](const fs::path& from, const fs::path& to) {
              if (std::find(failing.begin(), failing.end(), ++moves) != failing.end()) {
                errno = EXDEV;
                return -1;
              }
              return platform::updater::system_renames().move(from, to);
            }};
  }
};

struct Swap {
  const char* name;
  FallbackRenames steps;
  std::string installed;  // the version at the tree afterwards
  std::string error;      // a regular expression; empty for success
  std::size_t kept_beside = 0;  // folders beside the tree but the tree itself
};

TEST(Archive, TheFallbackSwapChecksEachRenameAndPutsTheOldTreeBack) {
  const std::vector<Swap> cases = {
      {"both_moves_work", {}, "0.1.61\n", ""},
      {"first_move_fails", {{1}}, "0.1.60\n", "cannot replace .*/opt/corvelind: Invalid cross-device link"},
      {"second_move_fails", {{2}}, "0.1.60\n", "cannot replace .*/opt/corvelind: Invalid cross-device link"},
      // The old tree cannot go back: it stays whole where it is, and the error says where.
      {"second_move_and_the_way_back_fail", {{2, 3}}, "",
       "cannot replace .*/opt/corvelind: Invalid cross-device link; the old tree is kept at "
       ".*/opt/\\.corvelind\\.update-[A-Za-z0-9]{6}\\.old and could not be put back: Invalid cross-device link",
       1},
      {"exchange_refused_otherwise", {.exchange_errno = EACCES}, "0.1.60\n",
       "cannot replace .*/opt/corvelind: Permission denied"},
  };
  for (auto c : cases) {
    TempDir dir;
    make_tree(dir.path / "new", "0.1.61");
    make_archive(dir.path / "new", dir.path / "update.tar.gz");
    const fs::path root = dir.path / "opt" / "corvelind";
    make_tree(root, "0.1.60");
    const auto old_tree = snapshot(root);

    auto status = platform::updater::install_archive(dir.path / "update.tar.gz", root, "0.1.61", c.steps.renames());
    if (c.error.empty()) {
      EXPECT_TRUE(status.ok()) << c.name << ": " << status.error().display();
      EXPECT_EQ(snapshot(root), snapshot(dir.path / "new")) << c.name;
    } else {
      ASSERT_FALSE(status.ok()) << c.name;
      EXPECT_THAT(status.error().display(), ::testing::MatchesRegex(c.error)) << c.name;
    }
    if (!c.installed.empty()) {
      EXPECT_EQ(run_ok({(root / "corvelind").string()}), c.installed) << c.name;
    }
    if (c.installed == "0.1.60\n") {
      EXPECT_EQ(snapshot(root), old_tree) << c.name;
    }

    std::vector<fs::path> beside;
    for (const auto& e : fs::directory_iterator(dir.path / "opt"))
      if (e.path() != root) beside.push_back(e.path());
    ASSERT_EQ(beside.size(), c.kept_beside) << c.name;
    if (c.kept_beside) {
      EXPECT_EQ(snapshot(beside[0]), old_tree) << c.name << ": the old tree, whole";
    }
  }
}

}  // namespace
}  // namespace updater_test
