// Archives that must not unpack: every entry stays inside the tree, and only files and
// folders are made.
#include <gtest/gtest.h>

#include "platform/updater/install.h"
#include "update_site.h"

namespace updater_test {
namespace {

// Writes an archive whose entries a Python snippet adds to `tar` (a tarfile opened for writing).
void craft(const fs::path& archive, const std::string& mode, const std::string& entries) {
  const std::string script = "import io, sys, tarfile\n"
                             "tar = tarfile.open(sys.argv[1], '" + mode + "', format=tarfile.USTAR_FORMAT)\n"
                             "def add(name, data=b'x', type=tarfile.REGTYPE, link=''):\n"
                             "    info = tarfile.TarInfo(name)\n"
                             "    info.type, info.linkname, info.size, info.mode = type, link, len(data), 0o755\n"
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
                                        " was not installed from an update archive (it has no corvelind-install.json), "
                                        "so it cannot update itself");
}

}  // namespace
}  // namespace updater_test
