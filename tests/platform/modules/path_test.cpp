// Path texts and the well-known directories.
#include <cstdlib>

#include "fixture.h"

using namespace modules_test;
using platform::Json;

namespace {

struct PathCase {
  const char* key;
  Json args;
  Json answer;
};

TEST_F(ModulesFixture, PathTextOperations) {
  const PathCase cases[] = {
      {"plugin:path|normalize", {{"path", ""}}, "."},
      {"plugin:path|normalize", {{"path", "/a/./b/../c"}}, "/a/c"},
      {"plugin:path|normalize", {{"path", "a//b/"}}, "a/b/"},
      {"plugin:path|normalize", {{"path", "../a/.."}}, ".."},
      {"plugin:path|normalize", {{"path", "a/../.."}}, ".."},
      {"plugin:path|normalize", {{"path", "/../.."}}, "/"},
      {"plugin:path|normalize", {{"path", "a/.."}}, "."},
      {"plugin:path|join", {{"paths", {"a", "b/", "../c"}}}, "a/c"},
      {"plugin:path|join", {{"paths", {"/a", "/b"}}}, "/a/b"},
      {"plugin:path|join", {{"paths", {"", ""}}}, "."},
      {"plugin:path|join", {{"paths", Json::array()}}, "."},
      {"plugin:path|resolve", {{"paths", {"/a", "b", "../c/"}}}, "/a/c"},
      {"plugin:path|resolve", {{"paths", {"/a", "/b", "c"}}}, "/b/c"},
      {"plugin:path|resolve", {{"paths", {"x"}}}, std::filesystem::current_path().string() + "/x"},
      {"plugin:path|dirname", {{"path", "/a/b/"}}, "/a"},
      {"plugin:path|dirname", {{"path", "a//b"}}, "a"},
      {"plugin:path|dirname", {{"path", "/a"}}, "/"},
      {"plugin:path|dirname", {{"path", "/"}}, "/"},
      {"plugin:path|dirname", {{"path", "a"}}, "."},
      {"plugin:path|dirname", {{"path", ""}}, "."},
      {"plugin:path|basename", {{"path", "/a/b.txt"}}, "b.txt"},
      {"plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "b"},
      {"plugin:path|basename", {{"path", "/a/.txt"}, {"ext", ".txt"}}, ".txt"},
      {"plugin:path|basename", {{"path", "/a/b/"}}, "b"},
      {"plugin:path|basename", {{"path", "/"}}, ""},
      {"plugin:path|extname", {{"path", "a/b.tar.gz"}}, ".gz"},
      {"plugin:path|extname", {{"path", "/home/.bashrc"}}, ""},
      {"plugin:path|extname", {{"path", "a."}}, "."},
      {"plugin:path|extname", {{"path", "a.b/c"}}, ""},
      {"plugin:path|extname", {{"path", ".."}}, ""},
      {"plugin:path|is_absolute", {{"path", "/x"}}, true},
      {"plugin:path|is_absolute", {{"path", "x/y"}}, false},
      {"plugin:path|is_absolute", {{"path", ""}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ok(c.key, c.args), c.answer) << c.key << " " << c.args.dump();
}

TEST_F(ModulesFixture, WellKnownDirectories) {
  const std::string data = handle.local_data_dir()->string();
  ::setenv("XDG_CACHE_HOME", "/cache-home", 1);
  const PathCase cases[] = {
      {"plugin:path|resolve_directory", {{"directory", "appLocalData"}}, data},
      {"plugin:path|resolve_directory", {{"directory", "appData"}}, data},
      {"plugin:path|resolve_directory", {{"directory", "appData"}, {"path", "logs/../x.txt"}}, data + "/x.txt"},
      {"plugin:path|resolve_directory", {{"directory", "data"}}, std::filesystem::path(data).parent_path().string()},
      {"plugin:path|resolve_directory", {{"directory", "resource"}}, resources.string()},
      {"plugin:path|resolve_directory", {{"directory", "home"}}, std::string(std::getenv("HOME"))},
      {"plugin:path|resolve_directory", {{"directory", "temp"}},
       std::filesystem::temp_directory_path().string()},
      {"plugin:path|resolve_directory", {{"directory", "appCache"}}, "/cache-home/app.corvelind.test"},
  };
  for (const auto& c : cases) EXPECT_EQ(ok(c.key, c.args), c.answer) << c.args.dump();
  ::unsetenv("XDG_CACHE_HOME");

  const std::string unknown = error("plugin:path|resolve_directory", Json{{"directory", "desktop"}});
  EXPECT_EQ(unknown.rfind("unknown directory `desktop` (known: appCache, ", 0), 0u) << unknown;
}

}  // namespace
