// The updater on a machine whose libcurl.so.4 lacks libcurl's functions: this binary's run
// path finds the stub library first, so every transfer must fail with the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/updater/fetch.h"

namespace {

namespace fs = std::filesystem;
using platform::updater::kManifestLimits;

TEST(FetchWithoutLibcurl, EveryTransferFailsWithTheLoaderError) {
  const std::string expected = "cannot load libcurl: ";
  const auto text = platform::updater::fetch_text("https://127.0.0.1:9/latest.json", kManifestLimits);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().display().rfind(expected, 0), 0u) << text.error().display();
  EXPECT_NE(text.error().display().find("curl_"), std::string::npos) << text.error().display();

  // The library is tried once: a later transfer answers the same error.
  const fs::path to = fs::temp_directory_path() / ("corvelind-fetch-" + std::to_string(::getpid()));
  const auto file = platform::updater::download_file("https://127.0.0.1:9/update.tar.gz", to, kManifestLimits, {});
  fs::remove(to);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().display(), text.error().display());
}

}  // namespace
