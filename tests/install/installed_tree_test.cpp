// The tree a packager's `cmake --install` makes from this build, read from the stage: every
// file in its place, nothing outside the prefix, a valid desktop entry, no file naming the
// source or the build folder, and no install record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <sstream>

#include "config/context.h"
#include "e2e_support.h"
#include "install_support.h"
#include "platform/updater/install.h"
#include "platform/window.h"
#include "platform/updater/update_site.h"

namespace {

namespace fs = std::filesystem;
using namespace install_test;

std::vector<fs::path> everything_staged() {
  std::vector<fs::path> out;
  for (auto it = fs::recursive_directory_iterator(kStage); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(it->path());
  return out;
}

TEST(InstalledTree, TheProgramItsExtensionAndItsCommandAreInPlace) {
  const fs::path program = kStage / program_dir() / "corvelind";
  struct stat st{};
  ASSERT_EQ(::stat(program.c_str(), &st), 0) << program;
  EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111) << program;
  EXPECT_TRUE(fs::is_regular_file(kStage / program_dir() / "web-extensions" / "corvelind-web-extension.so"))
      << "the extension is loaded from web-extensions/ beside the program";

  // The command in bin/ is a relative link, so the tree may move.
  const fs::path command = kStage / bin_dir() / "corvelind";
  ASSERT_TRUE(fs::is_symlink(command)) << command;
  EXPECT_TRUE(fs::read_symlink(command).is_relative()) << fs::read_symlink(command);
  EXPECT_EQ(fs::canonical(command), fs::canonical(program));
}

TEST(InstalledTree, TheResourcesArePlacedAsPagesNameThem) {
  ::unsetenv("CORVELIND_RESOURCE_DIR");
  const auto context = config::build_shell_context(config::build_embedded_asset_table());
  ASSERT_FALSE(context.config.bundle_icons.empty());
  const fs::path resources = kStage / data_dir() / "corvelind";
  for (const auto& name : context.config.bundle_icons)
    EXPECT_EQ(e2e::read_file(resources / name), e2e::read_file(fs::path(CORVELIND_SOURCE_DIR) / name)) << name;
  // What the program finds from its own folder is that folder.
  EXPECT_EQ(fs::canonical(kStage / program_dir() / config::resource_dir()), fs::canonical(resources));
}

TEST(InstalledTree, TheThemeIconIsThereInEachOfItsSizes) {
  struct Case {
    const char* folder;
    std::uint32_t pixels;
  };
  for (const Case& c : {Case{"32x32", 32}, Case{"128x128", 128}, Case{"128x128@2", 256}, Case{"256x256", 256},
                        Case{"512x512", 512}}) {
    const fs::path icon = kStage / data_dir() / "icons" / "hicolor" / c.folder / "apps" / "corvelind.png";
    const std::string bytes = e2e::read_file(icon);
    auto image = platform::decode_png(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(image.ok()) << icon;
    EXPECT_EQ(image->width, c.pixels) << icon;
    EXPECT_EQ(image->height, c.pixels) << icon;
  }
}

TEST(InstalledTree, NothingIsWrittenOutsideThePrefix) {
  for (const auto& path : everything_staged()) {
    const auto inside = path.lexically_relative(kStage / kPrefix);
    EXPECT_TRUE(path == kStage / kPrefix || (!inside.empty() && *inside.begin() != ".."))
        << path << " lies outside the prefix";
  }
}

TEST(InstalledTree, TheDesktopEntryIsValidAndStartsTheInstalledCommandByName) {
  const fs::path entry = kStage / data_dir() / "applications" / "corvelind.desktop";
  ASSERT_TRUE(fs::is_regular_file(entry)) << entry;
  std::string said;
  const int status = updater_test::run({"desktop-file-validate", entry.string()}, &said);
  EXPECT_EQ(status, 0) << "desktop-file-validate (scripts/bootstrap.sh --test installs it): " << said;
  EXPECT_EQ(said, "");

  std::map<std::string, std::string> keys;
  std::istringstream lines(e2e::read_file(entry));
  for (std::string line; std::getline(lines, line);)
    if (auto eq = line.find('='); eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  // By name, as PATH finds it: the link in bin/; "%u" for a link the desktop hands over.
  EXPECT_EQ(keys["Exec"], "corvelind %u");
  EXPECT_TRUE(fs::is_symlink(kStage / bin_dir() / keys["Exec"].substr(0, keys["Exec"].find(' '))));
  EXPECT_EQ(keys["MimeType"], "x-scheme-handler/corvelind;");
  EXPECT_TRUE(fs::exists(kStage / data_dir() / "icons" / "hicolor" / "128x128" / "apps" / (keys["Icon"] + ".png")))
      << keys["Icon"];
}

TEST(InstalledTree, NoFileNamesTheSourceOrTheBuildFolder) {
  std::set<std::string> folders = {CORVELIND_SOURCE_DIR, CORVELIND_BUILD_DIR};
  for (const char* dir : {CORVELIND_SOURCE_DIR, CORVELIND_BUILD_DIR}) folders.insert(fs::canonical(dir).string());
  for (const auto& path : everything_staged()) {
    const std::string bytes = fs::is_symlink(path) ? fs::read_symlink(path).string()
                              : fs::is_regular_file(path) ? e2e::read_file(path)
                                                          : std::string();
    for (const auto& folder : folders) {
      const auto at = bytes.find(folder);
      EXPECT_EQ(at, std::string::npos) << path << " names " << folder << ": \""
                                       << bytes.substr(at == std::string::npos ? 0 : at, 120) << "\"";
    }
  }
}

TEST(InstalledTree, HoldsNoInstallRecordSoTheUpdateServiceLeavesItAlone) {
  for (const auto& path : everything_staged())
    EXPECT_NE(path.filename(), platform::updater::kTreeRecord) << path;
  auto root = platform::updater::install_root_of(kStage / program_dir() / "corvelind");
  ASSERT_FALSE(root.ok());
  EXPECT_NE(root.error().display().find("cannot update itself"), std::string::npos) << root.error().display();
}

}  // namespace
