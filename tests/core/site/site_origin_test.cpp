// Which site the shell shows: the override, the persisted channel and the production site;
// the channel commands and the safe replacement of the channel file; the once-only cell.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "core/site_origin.h"
#include "site_fixture.h"

namespace {

using site_test::expand;
using site_test::read_file;
using site_test::write_file;

class SiteOrigin : public site_test::SiteTest {
 protected:
  std::filesystem::path data_dir() { return handle.local_data_dir().value(); }
  std::filesystem::path channel_file() { return data_dir() / core::kSiteChannelFileName; }
  std::vector<std::string> data_dir_entries() {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(data_dir())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

const char* const kProd = "https://{site}/desktop-radio";
const char* const kCanary = "https://{canary}/desktop-radio";

struct ChoiceCase {
  const char* name;
  std::optional<std::string> override_url;
  std::optional<std::string> channel_file;
  const char* site;     // what SITE_ORIGIN would hold
  const char* channel;  // what get_desktop_site_channel answers
};

TEST_F(SiteOrigin, ChoiceOverOverrideAndChannelFile) {
  const ChoiceCase cases[] = {
      {"nothing at all", std::nullopt, std::nullopt, kProd, "production"},
      {"canary with blanks, CR and LF", std::nullopt, " Canary \r\n", kCanary, "canary"},
      {"canary in capitals, no line feed", std::nullopt, "CANARY", kCanary, "canary"},
      {"canary among Unicode white space", std::nullopt, "\u00a0\u3000canary\u2029", kCanary, "canary"},
      {"production as written", std::nullopt, "production\n", kProd, "production"},
      {"an abbreviation", std::nullopt, "prod\n", kProd, "production"},
      {"another word", std::nullopt, "beta", kProd, "production"},
      {"two words", std::nullopt, "canary canary", kProd, "production"},
      {"empty", std::nullopt, "", kProd, "production"},
      {"blanks only", std::nullopt, " \n\t ", kProd, "production"},
      {"zero-width space is not white space", std::nullopt, "\u200bcanary", kProd, "production"},
      {"not UTF-8", std::nullopt, "canary\xff", kProd, "production"},
      {"a lone surrogate", std::nullopt, "\xed\xa0\x80" "canary", kProd, "production"},
      {"override with path, query and fragment", "http://localhost:3000/some/path?q=1#frag", std::nullopt,
       "http://localhost:3000/some/path?q=1#frag", "production"},
      {"override wins over the channel", "https://staging.example/desktop-radio", "canary\n",
       "https://staging.example/desktop-radio", "canary"},
      {"override with credentials", "https://u:p@staging.example/", std::nullopt, "https://u:p@staging.example/",
       "production"},
      {"empty override", "", "canary\n", kCanary, "canary"},
      {"relative override", "/desktop-radio", std::nullopt, kProd, "production"},
      {"override that does not parse", "https://exa mple.com/", "canary", kCanary, "canary"},
      {"override that is not UTF-8", "https://staging.example/\xff", std::nullopt, kProd, "production"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(channel_file());
    if (c.channel_file) write_file(channel_file(), *c.channel_file);
    site_test::EnvGuard env(core::kSiteOriginEnvVar, c.override_url);
    EXPECT_EQ(core::choose_site_origin(handle).href(), expand(c.site));
    EXPECT_EQ(core::get_desktop_site_channel(handle), c.channel);
  }
}

TEST_F(SiteOrigin, UnreadableChannelGivesProductionSilently) {
  site_test::EnvGuard env(core::kSiteOriginEnvVar, std::nullopt);
  // A folder where the file should be.
  std::filesystem::create_directories(channel_file() / "x");
  EXPECT_EQ(core::choose_site_origin(handle).href(), expand(kProd));
  EXPECT_EQ(core::read_persisted_desktop_site_channel(handle), std::nullopt);
  // No data directory at all.
  backend->set_local_data_dir(platform::Error{platform::ErrorKind::Io, "no home directory"});
  EXPECT_EQ(core::choose_site_origin(handle).href(), expand(kProd));
  EXPECT_EQ(core::get_desktop_site_channel(handle), "production");
  EXPECT_TRUE(backend->journal_with("stderr").empty());
}

TEST_F(SiteOrigin, SetChannelWritesTheNormalisedWordAndRestarts) {
  const std::pair<const char*, const char*> cases[] = {
      {"  PRODUCTION  ", "production\n"},
      {"canary", "canary\n"},
      {"\tCanary\r\n", "canary\n"},
      {"\u3000canary\u00a0", "canary\n"},
  };
  int restarts = 0;
  for (auto& [input, written] : cases) {
    SCOPED_TRACE(input);
    ASSERT_TRUE(core::set_desktop_site_channel(handle, input).ok());
    EXPECT_EQ(read_file(channel_file()), written);
    EXPECT_EQ(backend->restart_count(), ++restarts);
  }
  // The same channel again is still written and still restarts.
  ASSERT_TRUE(core::set_desktop_site_channel(handle, "canary").ok());
  EXPECT_EQ(backend->restart_count(), ++restarts);
  EXPECT_EQ(data_dir_entries(), std::vector<std::string>{core::kSiteChannelFileName});
}

TEST_F(SiteOrigin, SetChannelRefusesOtherWordsAndWritesNothing) {
  for (const char* input : {"", "   ", "prod", "beta", "canary!", "can ary", "PRODUCTIONS"}) {
    SCOPED_TRACE(input);
    auto set = core::set_desktop_site_channel(handle, input);
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().display(), "channel must be production or canary");
  }
  EXPECT_FALSE(std::filesystem::exists(channel_file()));
  EXPECT_EQ(backend->restart_count(), 0);
}

TEST_F(SiteOrigin, SetChannelCreatesAMissingDataDirectory) {
  auto dir = site_test::fresh_dir("data") / "deeper" / "still";
  backend->set_local_data_dir(dir);
  ASSERT_TRUE(core::set_desktop_site_channel(handle, "canary").ok());
  EXPECT_EQ(read_file(dir / core::kSiteChannelFileName), "canary\n");
  EXPECT_EQ(backend->restart_count(), 1);
}

TEST_F(SiteOrigin, LeftoversOfAnInterruptedWriteNeitherMisleadNorBlock) {
  // Given a channel written earlier and the temporary files of writes that died half-way,
  write_file(channel_file(), "canary\n");
  write_file(data_dir() / (std::string(core::kSiteChannelFileName) + ".4242.tmp"), "prod");
  write_file(data_dir() / (std::string(core::kSiteChannelFileName) + "." + std::to_string(::getpid()) + ".tmp"), "p");
  // the next start still reads the channel that was last written whole;
  EXPECT_EQ(core::get_desktop_site_channel(handle), "canary");
  // and a new write goes through, leaving no file of its own behind.
  ASSERT_TRUE(core::set_desktop_site_channel(handle, "production").ok());
  EXPECT_EQ(read_file(channel_file()), "production\n");
  EXPECT_EQ(data_dir_entries(), (std::vector<std::string>{core::kSiteChannelFileName,
                                                          std::string(core::kSiteChannelFileName) + ".4242.tmp"}));
}

TEST_F(SiteOrigin, TheChannelIsReplacedWholeNotWrittenOverInPlace) {
  // A reader that opened the file before the write, as the next start may have, reads the old
  // text whole; the name then holds another file with the new text.
  write_file(channel_file(), "production\n");
  const auto before = data_dir() / "held-by-a-reader";
  std::filesystem::create_hard_link(channel_file(), before);
  ASSERT_TRUE(core::set_desktop_site_channel(handle, "canary").ok());
  EXPECT_EQ(read_file(before), "production\n");
  EXPECT_EQ(read_file(channel_file()), "canary\n");
  EXPECT_FALSE(std::filesystem::equivalent(before, channel_file()));
}

TEST_F(SiteOrigin, AFailedWriteAnswersItsErrorAndDoesNotRestart) {
  // The replacement cannot be renamed over a folder.
  std::filesystem::create_directories(channel_file() / "keep");
  auto set = core::set_desktop_site_channel(handle, "canary");
  ASSERT_FALSE(set.ok());
  EXPECT_FALSE(set.error().display().empty());
  EXPECT_EQ(backend->restart_count(), 0);
  EXPECT_EQ(data_dir_entries(), std::vector<std::string>{core::kSiteChannelFileName});
  EXPECT_EQ(core::get_desktop_site_channel(handle), "production");
}

TEST_F(SiteOrigin, PathAndDirectoryFailuresAnswerTheirErrorText) {
  auto blocker = site_test::fresh_dir("blocker") / "a-file";
  write_file(blocker, "x");
  backend->set_local_data_dir(blocker / "data");
  auto set = core::set_desktop_site_channel(handle, "canary");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().display(), std::error_code(ENOTDIR, std::system_category()).message());

  backend->set_local_data_dir(platform::Error{platform::ErrorKind::Io, "unknown path"});
  set = core::set_desktop_site_channel(handle, "canary");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().display(), "unknown path");
  EXPECT_EQ(backend->restart_count(), 0);
}

// ---- the once-only cell; each death test runs in a fresh child process ----

TEST(SiteOriginCell, ReadBeforeSetIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)core::site_origin(), "SITE_ORIGIN not initialized");
}

TEST_F(SiteOrigin, SecondPrimeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_TRUE(core::site_origin_ready());
  EXPECT_DEATH(core::prime_site_origin_cache(handle), "SITE_ORIGIN should only initialize once during setup");
}

TEST_F(SiteOrigin, PrimedFromTheOverrideAndReadFromAnyThread) {
  EXPECT_EQ(core::site_origin().href(), site_test::test_site());
  std::string seen;
  std::thread reader([&] { seen = core::site_origin().href(); });
  reader.join();
  EXPECT_EQ(seen, site_test::test_site());
}

}  // namespace
