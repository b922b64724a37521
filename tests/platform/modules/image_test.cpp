// Images, and the confinement of page-given file paths to the application's resources.
#include <sys/stat.h>

#include "fixture.h"

using namespace modules_test;
using platform::Json;

namespace {

struct ImageFixture : ModulesFixture {
  void SetUp() override {
    ModulesFixture::SetUp();
    namespace fs = std::filesystem;
    fs::copy_file(icon_path(), scratch / "outside.png");
    fs::create_symlink("../outside.png", resources / "escape.png");
    fs::create_symlink("icons/icon.png", resources / "inside-link.png");
    fs::create_symlink(scratch, resources / "linkdir");
  }
};

TEST_F(ImageFixture, FilePathsStayInsideTheResourceDirectory) {
  struct Case {
    std::string path;
    std::string refusal;  // empty: the image loads
  };
  const std::string r = resources.string();
  const Case cases[] = {
      {"icons/icon.png", ""},
      {r + "/icons/icon.png", ""},
      {"./icons//icon.png", ""},
      {"inside-link.png", ""},
      {"../outside.png", "\"..\" is not allowed"},
      {"icons/../icons/icon.png", "\"..\" is not allowed"},
      {r + "/../outside.png", "\"..\" is not allowed"},
      {"/etc/passwd", "it lies outside the application's resources"},
      {(scratch / "outside.png").string(), "it lies outside the application's resources"},
      {r + "-evil/icon.png", "it lies outside the application's resources"},
      {"escape.png", "it leads outside the application's resources"},
      {"linkdir/outside.png", "it leads outside the application's resources"},
      {"missing.png", "no such file among the application's resources"},
      {std::string("icons/icon.png\0.txt", 19), "the path holds a NUL character"},
      {"", "the path is empty"},
  };
  for (const auto& c : cases) {
    auto answer = call("plugin:image|from_path", Json{{"path", c.path}});
    if (c.refusal.empty()) {
      EXPECT_TRUE(answer.ok) << c.path << ": " << answer.value.dump();
      continue;
    }
    ASSERT_FALSE(answer.ok) << c.path;
    EXPECT_EQ(answer.value.get<std::string>().rfind("path `", 0), 0u);
    EXPECT_NE(answer.value.get<std::string>().find("refused: " + c.refusal), std::string::npos)
        << c.path << ": " << answer.value.dump();
  }
  EXPECT_EQ(error("plugin:image|from_path", Json{{"path", "icons"}}), "`icons` is not a file");
  ASSERT_EQ(::mkfifo((resources / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(error("plugin:image|from_path", Json{{"path", "pipe.png"}}), "`pipe.png` is not a file");
}

TEST_F(ImageFixture, ImagesFromBytesAndPixels) {
  auto rid = ok("plugin:image|from_bytes", Json{{"bytes", read_bytes(icon_path())}});
  ASSERT_TRUE(rid.is_number_unsigned());
  EXPECT_EQ(ok("plugin:image|size", Json{{"rid", rid}}), (Json{{"width", 32}, {"height", 32}}));
  EXPECT_EQ(ok("plugin:image|rgba", Json{{"rid", rid}}).size(), 32u * 32 * 4);

  auto pixel = ok("plugin:image|new", Json{{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  EXPECT_EQ(ok("plugin:image|rgba", Json{{"rid", pixel}}), Json({1, 2, 3, 4, 5, 6, 7, 8}));

  EXPECT_EQ(error("plugin:image|new", Json{{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}),
            "invalid argument `rgba` for command plugin:image|new: expected 4 bytes (4 for each of 1x1 pixels), found 3");
  EXPECT_EQ(error("plugin:image|new", Json{{"rgba", Json::array()}, {"width", 0}, {"height", 1}}),
            "image of 0x1 pixels refused: at most 8192 pixels a side and 4194304 in all");
  EXPECT_EQ(error("plugin:image|from_bytes", Json{{"bytes", {1, 2, 3}}}), "invalid image: not a PNG image");

  // A header that announces a huge image is refused before anything is allocated for it.
  std::vector<std::uint8_t> huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                    0, 1, 0, 0, 0, 1, 0, 0, 8, 6, 0, 0, 0};
  EXPECT_EQ(error("plugin:image|from_bytes", Json{{"bytes", huge}}),
            "image of 65536x65536 pixels refused: at most 8192 pixels a side and 4194304 in all");
  auto truncated = read_bytes(icon_path());
  truncated.resize(60);
  EXPECT_EQ(error("plugin:image|from_bytes", Json{{"bytes", truncated}}).rfind("invalid image: ", 0), 0u);
}

TEST_F(ImageFixture, ResourcesBelongToTheCallingWindowUntilClosed) {
  auto rid = ok("plugin:image|from_path", Json{{"path", "icons/icon.png"}});
  const std::string gone = "resource " + rid.dump() + " not found";
  EXPECT_EQ(error("plugin:image|size", Json{{"rid", rid}}, "gps-hud"), gone) << "another window's id";

  auto menu = ok("plugin:menu|new", Json{{"kind", "menu"}});
  EXPECT_EQ(error("plugin:image|size", Json{{"rid", menu["rid"]}}), "resource " + menu["rid"].dump() + " is not an image");

  EXPECT_EQ(ok("plugin:resources|close", Json{{"rid", rid}}), Json(nullptr));
  EXPECT_EQ(error("plugin:image|size", Json{{"rid", rid}}), gone);
  EXPECT_EQ(error("plugin:resources|close", Json{{"rid", rid}}), gone);
}

}  // namespace
